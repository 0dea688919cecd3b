#include "Modules/Records/Details/Interactor/RecordDetailsInteractor.h"

#include <algorithm>
#include <cmath>

#include "Core/Localization/StringTable.h"

namespace trovix {

std::shared_ptr<RecordDetailsInteractor> RecordDetailsInteractor::make(Dependencies dependencies) {
    std::shared_ptr<RecordDetailsInteractor> interactor(
        new RecordDetailsInteractor(std::move(dependencies)));
    const std::weak_ptr<RecordDetailsInteractor> weak = interactor;
    interactor->dependencies_.player->setPeriodicTimeObserver(1.0, [weak](double seconds) {
        if (auto self = weak.lock()) {
            self->timeObserved(seconds);
        }
    });
    interactor->dependencies_.player->setFailureHandler([weak](const std::string&) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (auto out = self->output.lock()) {
            out->didFailToPlay(StringTable::main()->localized("RecordDetails__CannotPlay"));
        }
    });
    return interactor;
}

RecordDetailsInteractor::~RecordDetailsInteractor() {
    dependencies_.player->removeTimeObserver();
    dependencies_.player->setFailureHandler(nullptr);
    dependencies_.player->pause();
}

void RecordDetailsInteractor::load(const Record& record) {
    auto& player = *dependencies_.player;
    player.replaceCurrentItem(record.file);
    player.seek(0, nullptr);
    RecordDetailsContent content;
    content.title = dependencies_.dateFormatter ? dependencies_.dateFormatter->string(record.start)
                                                : std::string();
    content.player = dependencies_.player;
    content.duration = std::floor(std::max(0.0, record.duration));
    content.isSaveEnabled = dependencies_.recordsManager->isTempRecord(record.file);
    if (auto out = output.lock()) {
        out->didLoad(content);
    }
}

void RecordDetailsInteractor::play() {
    auto& player = *dependencies_.player;
    const auto duration = player.itemDuration();
    if (player.hasCurrentItem() && duration && player.currentTime() >= *duration) {
        const std::weak_ptr<IMoviePlayer> weakPlayer = dependencies_.player;
        player.seek(0, [weakPlayer](bool finished) {
            auto playing = weakPlayer.lock();
            if (finished && playing) {
                playing->play();
            }
        });
        return;
    }
    player.play();
}

void RecordDetailsInteractor::pause() {
    dependencies_.player->pause();
}

void RecordDetailsInteractor::seek(double seconds) {
    dependencies_.player->seek(seconds, nullptr);
}

void RecordDetailsInteractor::timeObserved(double seconds) {
    auto out = output.lock();
    const auto duration = dependencies_.player->itemDuration();
    if (dependencies_.player->hasCurrentItem() && duration && seconds >= *duration) {
        dependencies_.player->pause();
        if (out) {
            out->didFinishPlaying();
        }
        return;
    }
    if (out) {
        out->didUpdateTime(seconds);
    }
}

void RecordDetailsInteractor::save(const Record& record) {
    const Record saved = dependencies_.recordsManager->save(record);
    // A moment the driver chose while watching: where the picture was when Save was tapped.
    const double watched =
        std::clamp(dependencies_.player->currentTime(), 0.0, std::max(0.0, record.duration));
    dependencies_.recordsManager->keepIncident(
        Incident::savedSegment(saved, Date{record.start.timeIntervalSinceReferenceDate + watched}));
    if (auto out = output.lock()) {
        out->didSave(saved);
    }
    dependencies_.analytics->setSegmentCounts(dependencies_.recordsManager->tempRecords().size(),
                                              dependencies_.recordsManager->records().size());
    dependencies_.analytics->logEvent(IAnalyticsService::EventKeys::seg,
                                      IAnalyticsService::EventAction::save);
}

void RecordDetailsInteractor::deleteRecord(const Record& record) {
    dependencies_.player->pause();
    const bool isTemporary = dependencies_.recordsManager->isTempRecord(record.file);
    dependencies_.recordsManager->deleteRecord(record.file);
    dependencies_.analytics->setSegmentCounts(dependencies_.recordsManager->tempRecords().size(),
                                              dependencies_.recordsManager->records().size());
    dependencies_.analytics->logSegmentDelete(isTemporary);
}

void RecordDetailsInteractor::trackExport() {
    dependencies_.analytics->logEvent(IAnalyticsService::EventKeys::seg,
                                      IAnalyticsService::EventAction::exportRecord);
}

void RecordDetailsInteractor::showHintIfNeeded() {
    if (dependencies_.settings->isRecordTapHintShowed()) {
        return;
    }
    if (auto out = output.lock()) {
        out->showHint(StringTable::main()->localized("RecordDetails__TapHint"));
    }
    dependencies_.settings->setIsRecordTapHintShowed(true);
}

}  // namespace trovix
