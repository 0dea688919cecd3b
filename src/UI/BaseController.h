#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "UI/Alerts.h"

namespace trovix {

// A screen. Its content is built once, when it is first shown or asked for (`loadViewIfNeeded`):
// `viewDidLoad` runs `localize` then `decorate`. It can embed other screens (they fill it),
// present one screen over itself full screen (sliding in from the bottom) and show alerts.
// `viewDidAppear` runs at the end of every appearance: when it is shown, and when a screen it
// presented has been dismissed. The embedded screens are hidden while a presented screen
// covers them and shown again when it is dismissed: they disappear and appear as screens do.
class BaseController : public QWidget, public IAlertSupportable {
public:
    struct BarButton {
        QString title;
        std::function<void()> action;
        bool enabled = true;
    };

    explicit BaseController(QWidget* parent = nullptr);

    void loadViewIfNeeded();
    bool isViewLoaded() const { return loaded_; }

    // Embedding: the child fills this screen and follows its size.
    void addChildController(BaseController* child);
    void removeChildController(BaseController* child);
    std::vector<BaseController*> childControllers() const;

    // Full-screen presentation over this screen; one at a time.
    void present(BaseController* controller, bool animated,
                 std::function<void()> completion = nullptr);
    // Dismisses what this screen presents (nothing to dismiss: only the completion runs).
    void dismiss(bool animated, std::function<void()> completion = nullptr);
    BaseController* presentedController() const { return presented_; }

    // What a navigation controller shows for this screen.
    const QString& navigationTitle() const { return navigationTitle_; }
    void setNavigationTitle(const QString& title);
    const std::optional<BarButton>& rightBarButton() const { return rightBarButton_; }
    void setRightBarButton(std::optional<BarButton> button);
    // Shown where the back button is, in its place (a screen at the root that can be left).
    const std::optional<BarButton>& leftBarButton() const { return leftBarButton_; }
    void setLeftBarButton(std::optional<BarButton> button);
    std::function<void()> onNavigationItemChanged;

    // Runs viewDidAppear here and in the embedded screens.
    void notifyAppeared();

    void showAlert(const std::optional<QString>& title, const std::optional<QString>& message,
                   AlertStyle style, std::vector<AlertActionModel> actions) override;
    // Asks before something is deleted: Cancel keeps it, Delete runs `onDelete`.
    void confirmDeletion(const std::string& title, const std::string& message,
                         std::function<void()> onDelete);
    // Closes the alert this screen showed last, if it is still up.
    void dismissAlert();

    static constexpr int kPresentationMilliseconds = 300;

protected:
    virtual void viewDidLoad();
    virtual void localize() {}
    virtual void decorate() {}
    // Every time the screen is about to show (also when it is uncovered in a navigation stack).
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void hideCoveredChildren();

    bool loaded_ = false;
    std::vector<QPointer<BaseController>> children_;
    std::vector<QPointer<BaseController>> coveredChildren_;
    QPointer<BaseController> presented_;
    QPointer<QWidget> alert_;
    QString navigationTitle_;
    std::optional<BarButton> rightBarButton_;
    std::optional<BarButton> leftBarButton_;
};

}  // namespace trovix
