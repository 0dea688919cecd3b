#pragma once

#include <cstddef>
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
};

class RecordPlayerControlsViewDelegate {
public:
    virtual ~RecordPlayerControlsViewDelegate() = default;
    virtual void didTapPlayPause() = 0;
    virtual void didTapSave() = 0;
    virtual void didTapExport() = 0;
    virtual void didTapPrevious() = 0;
    virtual void didTapNext() = 0;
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
    virtual void setSaveEnabled(bool enabled) = 0;
    // The record's place in the list ("2 of 5"), from 1; the steps that lead somewhere.
    virtual void setPosition(std::size_t number, std::size_t count) = 0;
    // Over the picture: why the record does not play (empty: nothing).
    virtual void setPlaybackProblem(const std::string& message) = 0;
    // An alert without buttons that goes away by itself after `seconds`.
    virtual void presentTransientAlert(const std::string& message, double seconds) = 0;
};

}  // namespace trovix
