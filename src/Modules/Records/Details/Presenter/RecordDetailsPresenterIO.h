#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "Modules/Records/Details/Interactor/RecordDetailsInteractorIO.h"

namespace trovix {

class RecordDetailsPresenterInput {
public:
    virtual ~RecordDetailsPresenterInput() = default;
    virtual void viewWillAppear() = 0;
    virtual void viewDidAppear() = 0;
    virtual void didTapScreen() = 0;
    virtual void didSwipeLeft() = 0;
    virtual void didSwipeRight() = 0;
    // Nobody touched the screen for a while: while playing, the controls give the picture room.
    virtual void didLeaveControlsUnused() = 0;
    // A finger on the controls while they fade away: they were wanted after all.
    virtual void didTouchControls() = 0;
};

class RecordPlayerControlsViewDelegate {
public:
    virtual ~RecordPlayerControlsViewDelegate() = default;
    virtual void didTapPlayPause() = 0;
    virtual void didTapSave() = 0;
    virtual void didTapExport() = 0;
    // The neighbouring segments in time, whichever way the list runs.
    virtual void didTapEarlier() = 0;
    virtual void didTapLater() = 0;
    virtual void didTapDelete() = 0;
    virtual void didChangeTimeline(double value) = 0;
    virtual void didFinishTimelineChange() = 0;
};

class RecordDetailsPresenterOutput {
public:
    virtual ~RecordDetailsPresenterOutput() = default;
    virtual void showRecord(const RecordDetailsContent& content) = 0;
    virtual void setPlaying(bool playing) = 0;
    virtual void setFullScreen(bool fullScreen) = 0;
    virtual void setTimeline(double value) = 0;
    // A saved segment says so where Save was, and cannot be saved again.
    virtual void setSaved(bool saved) = 0;
    // The record's place in the list ("2 of 5"), from 1.
    virtual void setPosition(std::size_t number, std::size_t count) = 0;
    // Which of the steps in time lead somewhere; the others are disabled.
    virtual void setSteps(bool earlier, bool later) = 0;
    // Over the picture: why the record does not play (empty: nothing).
    virtual void setPlaybackProblem(const std::string& message) = 0;
    // A note over the picture that goes away by itself after `seconds`; it takes no touch,
    // so the tap that follows it acts on what lies below.
    virtual void showHint(const std::string& message, double seconds) = 0;
    // Asks before `onDelete` runs: Cancel keeps the file.
    virtual void confirmDelete(const std::string& title, const std::string& message,
                               std::function<void()> onDelete) = 0;
    // Nothing is left to play: back to the list.
    virtual void close() = 0;
};

}  // namespace trovix
