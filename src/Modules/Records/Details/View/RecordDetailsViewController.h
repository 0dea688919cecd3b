#pragma once

#include <QPointer>
#include <memory>

#include "Modules/Records/Details/Presenter/RecordDetailsPresenterIO.h"
#include "UI/BaseController.h"

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;

namespace trovix {

class ClipSpanPanel;
class PlayerView;
class RecordPlayerControlsView;
class BaseNavigationController;

// The playback screen: the picture full width and the control panel over its bottom. A tap
// hides or shows the panel and the navigation bar; a swipe (or the arrow keys) steps to the
// neighbouring record; the space bar plays and pauses. At a segment's end the later one plays on.
class RecordDetailsViewController final : public BaseController {
public:
    explicit RecordDetailsViewController(QWidget* parent = nullptr);
    ~RecordDetailsViewController() override;

    std::shared_ptr<RecordDetailsPresenterOutput> output() const;
    void setPresenter(std::shared_ptr<RecordDetailsPresenterInput> presenter,
                      std::weak_ptr<RecordPlayerControlsViewDelegate> controlsDelegate);

    PlayerView* playerView() const { return playerView_; }
    RecordPlayerControlsView* controlsView() const { return controlsView_; }
    // The first-time gesture note over the picture (hidden when not shown).
    QLabel* hintLabel() const { return hint_; }
    // An incident's playback: its clip's span over the picture's top, shown with the controls.
    void setClipSpanPanel(ClipSpanPanel* panel);
    ClipSpanPanel* clipSpanPanel() const;

    static constexpr int kFadeMilliseconds = 250;
    // While playing, the controls go after this long untouched; a tap brings them back.
    static constexpr int kControlsUnusedMilliseconds = 4000;

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Output;
    friend class Output;

    void showRecord(const RecordDetailsContent& content);
    void setFullScreen(bool fullScreen);
    void setTimeline(double value);
    void showHint(const QString& message, double seconds);
    void placeHint();
    BaseNavigationController* navigationController() const;
    void placeControls();
    void watchForUse(QWidget* widget);

    PlayerView* playerView_;
    RecordPlayerControlsView* controlsView_;
    QGraphicsOpacityEffect* controlsOpacity_;
    QPointer<QPropertyAnimation> fade_;  // the controls' fade under way, if one is
    QTimer* controlsUnused_;
    QLabel* hint_;
    QPointer<ClipSpanPanel> clipSpan_;
    QTimer* hintShown_;
    std::shared_ptr<Output> output_;
    std::shared_ptr<RecordDetailsPresenterInput> presenter_;
};

}  // namespace trovix
