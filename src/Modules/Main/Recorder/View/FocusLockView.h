#pragma once

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>

namespace Ui {
class FocusLockView;
}

namespace trovix {

// "Focus lock" with a box the driver ticks: a tap toggles it and reports the new value; the
// presenter's own changes (setActive) report nothing.
class FocusLockView final : public QWidget {
public:
    static constexpr int kDissolveMilliseconds = 200;

    explicit FocusLockView(QWidget* parent = nullptr);

    bool isActive() const { return isActive_; }
    void setActive(bool active);
    std::function<void(bool)> onValueChanged;

    QPushButton* checkboxButton() const { return checkboxButton_; }

private:
    void showBox();

    // Outlets filled from FocusLockView.ui.
    QLabel* titleLabel_;
    QPushButton* checkboxButton_;
    QGraphicsOpacityEffect* boxOpacity_;
    bool isActive_ = false;
};

}  // namespace trovix
