#include "Modules/Records/Details/Presenter/RecordDetailsPresenter.h"

#include <cmath>

#include "Core/Localization/StringTable.h"

namespace trovix {

namespace {

// `text` with its "%1" replaced by `value`.
std::string filledIn(std::string text, const std::string& value) {
    if (const auto at = text.find("%1"); at != std::string::npos) {
        text.replace(at, 2, value);
    }
    return text;
}

}  // namespace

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
        screen->setSteps(hasEarlier(), hasLater());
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

void RecordDetailsPresenter::didTouchControls() {
    if (isInFullScreenMode_) {
        didTapScreen();
    }
}

bool RecordDetailsPresenter::isNewestFirst() const {
    const auto& records = recordsIterator.collection;
    return records.size() < 2 || records.front().start >= records.back().start;
}

bool RecordDetailsPresenter::hasEarlier() const {
    return isNewestFirst() ? recordsIterator.hasNext() : recordsIterator.hasPrevious();
}

bool RecordDetailsPresenter::hasLater() const {
    return isNewestFirst() ? recordsIterator.hasPrevious() : recordsIterator.hasNext();
}

std::optional<Record> RecordDetailsPresenter::stepEarlier() {
    return isNewestFirst() ? recordsIterator.next() : recordsIterator.previous();
}

std::optional<Record> RecordDetailsPresenter::stepLater() {
    return isNewestFirst() ? recordsIterator.previous() : recordsIterator.next();
}

void RecordDetailsPresenter::didTapEarlier() {
    if (auto earlier = stepEarlier()) {
        show(*earlier);
    }
}

void RecordDetailsPresenter::didTapLater() {
    if (auto later = stepLater()) {
        show(*later);
    }
}

// A saved segment was kept on purpose: losing it to two taps would lose what the driver meant
// to keep, so it is asked for first. A temporary one goes at once, as from the list.
void RecordDetailsPresenter::didTapDelete() {
    if (!recordsIterator.current()) {
        return;
    }
    if (!isCurrentSaved_) {
        deleteCurrent();
        return;
    }
    auto screen = view.lock();
    if (!screen) {
        return;
    }
    const auto strings = StringTable::main();
    const std::weak_ptr<RecordDetailsPresenter> weak = weak_from_this();
    screen->confirmDelete(
        strings->localized("RecordsList__DeleteSaved_Title"),
        filledIn(strings->localized("RecordsList__DeleteSaved_Message"), currentTitle_), [weak] {
            if (auto self = weak.lock()) {
                self->deleteCurrent();
            }
        });
}

void RecordDetailsPresenter::deleteCurrent() {
    const Record* current = recordsIterator.current();
    if (!current) {
        return;
    }
    const Record record = *current;
    if (isPlaying_) {
        togglePlay();
    }
    interactor->deleteRecord(record);
    recordsIterator.removeCurrent();
    if (const Record* neighbour = recordsIterator.current()) {
        show(*neighbour);
    } else if (auto screen = view.lock()) {
        screen->close();
    }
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
    isCurrentSaved_ = !content.isSaveEnabled;
    currentTitle_ = content.title;
    if (auto screen = view.lock()) {
        screen->showRecord(content);
        screen->setSaved(isCurrentSaved_);
    }
}

void RecordDetailsPresenter::didSave(const Record& record) {
    recordsIterator.replaceCurrent(record);
    isCurrentSaved_ = true;
    if (auto screen = view.lock()) {
        screen->setSaved(true);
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

// A moment often lies across a boundary: the later segment plays on from its start, as the
// road went on. The last one stops.
void RecordDetailsPresenter::didFinishPlaying() {
    isPlaying_ = false;
    if (auto screen = view.lock()) {
        screen->setPlaying(false);
    }
    if (auto later = stepLater()) {
        show(*later);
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
        screen->showHint(message, kHintSeconds);
    }
}

}  // namespace trovix
