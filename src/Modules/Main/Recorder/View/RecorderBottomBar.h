#pragma once

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSpacerItem>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

#include "Modules/Main/Recorder/Presenter/RecorderPresenterIO.h"
#include "Modules/Main/Recorder/View/BottomBarButtonsPanel.h"
#include "Platform/Dispatch/WorkItem.h"

namespace Ui {
class RecorderBottomBar;
}

namespace trovix {

// The record button with its blinking ring, the status line above it and the buttons panel
// (laid out by RecorderBottomBar.ui).
class RecorderBottomBar final : public QWidget {
public:
    static constexpr int kStatusFadeMilliseconds = 200;
    static constexpr int kCrossDissolveMilliseconds = 200;
    static constexpr int kBlinkMilliseconds = 800;
    static constexpr int kBlinkSteps = 12;
    static constexpr int kControlsFadeMilliseconds = 250;
    static constexpr int kRecordButtonSize = 72;

    explicit RecorderBottomBar(QWidget* parent = nullptr);

    void setDelegate(RecorderPresenterInput* delegate);

    // Fades the text in over 0.2 s; `hideAfter` seconds later fades it out and runs
    // `completion`. A newer status cancels the older one's hiding and completion.
    void showStatus(const QString& text, double hideAfter, std::function<void()> completion);
    // Recording: the panel collapses and hides, the button turns to stop and its ring blinks.
    void setRecording(bool recording);
    // The background, the status line and the panel fade (0.25 s); the record button stays.
    void setControlsHidden(bool hidden);
    QWidget* backgroundImageView() const { return backgroundImageView_; }
    // Expanding first ends the status on screen (its completion runs at once).
    void setExpanded(bool expanded);
    bool isExpanded() const { return panel_->isExpanded(); }

    QPushButton* recordButton() const { return recordButton_; }
    // Keeps the moment (this segment and the one before); shown while recording.
    QPushButton* protectButton() const { return protectButton_; }
    QLabel* statusLabel() const { return statusLabel_; }
    // While recording, beside the closed panel: the pairing window, and the last incident
    // (offered once there is one).
    QPushButton* phoneButton() const { return phoneButton_; }
    QPushButton* incidentButton() const { return incidentButton_; }
    void setLastIncidentOffered(bool offered);
    BottomBarButtonsPanel* buttonsPanel() const { return panel_; }
    bool isBlinking() const { return blink_.state() == QAbstractAnimation::Running; }
    qreal statusOpacity() const { return statusOpacity_->opacity(); }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fade(QWidget* widget, QGraphicsOpacityEffect* effect, bool hidden);
    void fitStatus();
    void reserveRoomForThePanel();

    RecorderPresenterInput* delegate_ = nullptr;
    QWidget* backgroundImageView_;
    QGraphicsOpacityEffect* backgroundOpacity_;
    QPushButton* recordButton_;
    QPushButton* protectButton_;
    QWidget* recordingTools_;
    QPushButton* phoneButton_;
    QPushButton* incidentButton_;
    bool incidentOffered_ = false;
    QLabel* recordButtonBlink_;
    QGraphicsOpacityEffect* blinkOpacity_;
    QVariantAnimation blink_;
    QLabel* statusLabel_;
    QGraphicsOpacityEffect* statusOpacity_;
    QGraphicsOpacityEffect* recordOpacity_;
    QGraphicsOpacityEffect* panelOpacity_;
    BottomBarButtonsPanel* panel_;
    QSpacerItem* leadingSpace_;
    QLayout* leading_;
    QBoxLayout* row_;
    std::optional<WorkItem> statusHideWorkItem_;
    bool recording_ = false;
    QPointer<QWidget> watchedWindow_;
};

}  // namespace trovix
