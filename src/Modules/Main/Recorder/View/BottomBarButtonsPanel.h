#pragma once

#include <QPropertyAnimation>
#include <QPushButton>
#include <QWidget>

#include "Modules/Main/Recorder/Presenter/RecorderPresenterIO.h"

namespace Ui {
class BottomBarButtonsPanel;
}

namespace trovix {

// The more button and, beside it when expanded, the videos and settings buttons. The layout is
// BottomBarButtonsPanel.ui.
class BottomBarButtonsPanel final : public QWidget {
public:
    static constexpr int kExpandMilliseconds = 300;

    explicit BottomBarButtonsPanel(QWidget* parent = nullptr);

    void setDelegate(RecorderPresenterInput* delegate) { delegate_ = delegate; }
    // Expands or collapses over 0.3 s with an ease-in curve; nothing when already so.
    void setExpanded(bool expanded);
    bool isExpanded() const { return isExpanded_; }
    // The panel's width once fully expanded, whatever it is now.
    int expandedWidth() const;

    QPushButton* settingsButton() const { return settingsButton_; }
    QPushButton* videosButton() const { return videosButton_; }
    QPushButton* moreButton() const { return moreButton_; }
    QWidget* expandedView() const { return expandedView_; }

private:
    RecorderPresenterInput* delegate_ = nullptr;
    // Outlets filled from the form.
    QPushButton* settingsButton_;
    QPushButton* videosButton_;
    QPushButton* moreButton_;
    QWidget* expandedView_;
    QWidget* backgroundView_;
    QPropertyAnimation expansion_;
    bool isExpanded_ = false;
};

}  // namespace trovix
