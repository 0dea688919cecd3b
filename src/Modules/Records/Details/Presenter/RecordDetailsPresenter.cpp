#include "Modules/Records/Details/Presenter/RecordDetailsPresenter.h"

#include <cmath>

namespace trovix {

void RecordDetailsPresenter::viewWillAppear() {
    if (const Record* record = recordsIterator.current()) {
        show(*record);
    }
}

void RecordDetailsPresenter::viewDidAppear() {
    interactor->showHintIfNeeded();
}

// Each record shown plays from its start at once.
void RecordDetailsPresenter::show(const Record& record) {
    if (isPlaying_) {
        togglePlay();
    }
    if (auto screen = view.lock()) {
        screen->setPlaybackProblem({});
        screen->setTimeline(0);
        screen->setPosition(recordsIterator.currentIndex + 1, recordsIterator.collection.size());
    }
    interactor->load(record);
    togglePlay();
}

void RecordDetailsPresenter::togglePlay() {
    const bool wasPlaying = isPlaying_;
    isPlaying_ = !isPlaying_;
    if (wasPlaying) {
        interactor->pause();
    } else {
        interactor->play();
    }
    if (auto screen = view.lock()) {
        screen->setPlaying(isPlaying_);
    }
}

void RecordDetailsPresenter::didTapScreen() {
    isInFullScreenMode_ = !isInFullScreenMode_;
    if (auto screen = view.lock()) {
        screen->setFullScreen(isInFullScreenMode_);
    }
}

void RecordDetailsPresenter::didSwipeLeft() {
    if (auto next = recordsIterator.next()) {
        show(*next);
    }
}

void RecordDetailsPresenter::didSwipeRight() {
    if (auto previous = recordsIterator.previous()) {
        show(*previous);
    }
}

void RecordDetailsPresenter::didLeaveControlsUnused() {
    if (isPlaying_ && !isInFullScreenMode_) {
        didTapScreen();
    }
}

void RecordDetailsPresenter::didTapPrevious() {
    didSwipeRight();
}

void RecordDetailsPresenter::didTapNext() {
    didSwipeLeft();
}

void RecordDetailsPresenter::didTapPlayPause() {
    togglePlay();
}

void RecordDetailsPresenter::didTapSave() {
    if (const Record* record = recordsIterator.current()) {
        interactor->save(*record);
    }
}

void RecordDetailsPresenter::didTapExport() {
    const Record* current = recordsIterator.current();
    if (!current) {
        return;
    }
    const Record record = *current;
    if (isPlaying_) {
        togglePlay();
    }
    interactor->trackExport();
    if (onShare_) {
        onShare_(record);
    }
}

void RecordDetailsPresenter::didChangeTimeline(double value) {
    if (isPlaying_) {
        isPlaying_ = false;
        shouldResumePlaying_ = true;
        interactor->pause();
    }
    interactor->seek(std::round(value));  // the nearest whole second
}

void RecordDetailsPresenter::didFinishTimelineChange() {
    if (shouldResumePlaying_) {
        isPlaying_ = true;
        shouldResumePlaying_ = false;
        interactor->play();
    }
}

void RecordDetailsPresenter::didLoad(const RecordDetailsContent& content) {
    if (auto screen = view.lock()) {
        screen->showRecord(content);
    }
}

void RecordDetailsPresenter::didSave(const Record& record) {
    recordsIterator.replaceCurrent(record);
    if (auto screen = view.lock()) {
        screen->setSaveEnabled(false);
    }
}

void RecordDetailsPresenter::didUpdateTime(double seconds) {
    if (!isPlaying_) {
        return;
    }
    if (auto screen = view.lock()) {
        screen->setTimeline(seconds);
    }
}

void RecordDetailsPresenter::didFinishPlaying() {
    isPlaying_ = false;
    if (auto screen = view.lock()) {
        screen->setPlaying(false);
    }
}

void RecordDetailsPresenter::didFailToPlay(const std::string& message) {
    isPlaying_ = false;
    if (auto screen = view.lock()) {
        screen->setPlaying(false);
        screen->setPlaybackProblem(message);
    }
}

void RecordDetailsPresenter::showHint(const std::string& message) {
    if (auto screen = view.lock()) {
        screen->presentTransientAlert(message, kHintSeconds);
    }
}

}  // namespace trovix
