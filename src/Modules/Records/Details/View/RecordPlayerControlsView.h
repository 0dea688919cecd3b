#pragma once

#include <QWidget>
#include <cstddef>
#include <memory>

#include "Modules/Records/Details/Presenter/RecordDetailsPresenterIO.h"
#include "ui_RecordPlayerControlsView.h"

namespace trovix {

// The player's panel (RecordPlayerControlsView.ui): elapsed time, timeline, remaining time;
// Export, Delete, Earlier, play/pause, Later, the place in the list and Save (or Saved).
class RecordPlayerControlsView final : public QWidget {
public:
    explicit RecordPlayerControlsView(QWidget* parent = nullptr);

    std::weak_ptr<RecordPlayerControlsViewDelegate> delegate;
    Ui::RecordPlayerControlsView form;

    // Both labels from the slider: elapsed on the left, "-" and the rest on the right.
    void refreshTimelineLabels();
    void setPlaying(bool playing);
    // "2 of 5", shown when there is more than one.
    void setPosition(std::size_t number, std::size_t count);
    // The steps in time that lead nowhere are disabled.
    void setSteps(bool earlier, bool later);
    void setSaved(bool saved);
    // Lays the buttons out for a panel `width` wide: one row where they all fit at their
    // words' width, else the steps and play above and the file's actions below them.
    void fitWidth(int width);
    bool isInTwoRows() const { return twoRows_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void playPauseTapped();
    void saveTapped();
    void exportTapped();
    void timelineValueChanged(int value);
    void timelineValueChangesFinished();
    int singleRowWidth() const;

    QHBoxLayout* actionsRow_;
    bool twoRows_ = false;
};

}  // namespace trovix
