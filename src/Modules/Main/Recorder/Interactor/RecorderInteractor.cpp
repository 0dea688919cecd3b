#include "Modules/Main/Recorder/Interactor/RecorderInteractor.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

#include "Core/Logging/LogMacros.h"

namespace trovix {
namespace {

std::string nameOf(CameraOrientation orientation) {
    switch (orientation) {
        case CameraOrientation::portrait:
            return "portrait";
        case CameraOrientation::portraitUpsideDown:
            return "portraitUpsideDown";
        case CameraOrientation::landscapeRight:
            return "landscapeRight";
        case CameraOrientation::landscapeLeft:
            return "landscapeLeft";
    }
    return "unknown";
}

std::string descriptionOf(const CameraFocusMode& mode) {
    if (mode.kind == CameraFocusMode::Kind::locked) {
        return "locked";
    }
    char text[96];
    std::snprintf(text, sizeof text, "manual((%g, %g))", mode.point.x, mode.point.y);
    return text;
}

std::string sizeText(Size size) {
    char text[64];
    std::snprintf(text, sizeof text, "(%g, %g)", size.width, size.height);
    return text;
}

}  // namespace

RecorderInteractor::RecorderInteractor(std::shared_ptr<IRecordingUseCase> useCase,
                                       Services services)
    : useCase_(std::move(useCase)), services_(std::move(services)) {}

RecorderInteractor::~RecorderInteractor() {
    useCase_->setValidator({});
}

void RecorderInteractor::prepareRecording() {
    useCase_->setValidator(weak_from_this());
    std::weak_ptr<RecorderInteractor> weakSelf = weak_from_this();
    useCase_->setCaptureFaultHandler([weakSelf](const CaptureFault& fault) {
        if (auto self = weakSelf.lock()) {
            self->captureFault(fault);
        }
    });
    useCase_->start();
    services_.recordsManager->trimTempRecords(
        static_cast<std::size_t>(services_.recordingSettings->segmentsInLoop()));
}

void RecorderInteractor::checkCameraAccess() {
    if (services_.permissionsProvider->cameraAccess() == PermissionState::refused) {
        if (auto out = output()) {
            out->showNoCameraAccessAlert();
        }
    }
}

void RecorderInteractor::configureView() {
    useCase_->configureCamera(services_.recordingSettings->videoConfiguration());
    const bool locked = services_.userSettings->isCameraFocusLocked();
    if (auto out = output()) {
        out->configureRenderView(RenderViewSettings{}, locked);
    }
}

void RecorderInteractor::startRecording() {
    auto out = output();
    if (services_.permissionsProvider->cameraAccess() != PermissionState::granted) {
        if (out) {
            out->showNoCameraAccessAlert();
        }
        return;
    }
    if (!makeRoomForNextSegment()) {
        if (out) {
            out->showStorageFullAlert();
        }
        return;
    }
    const auto url = services_.recordsManager->makeTempRecordURL();
    if (useCase_->isRecording()) {
        return;
    }
    if (useCase_->startRecording(url)) {
        currentSegment_ = url;
        lastFinished_.reset();
        protectedSegment_.reset();
        resumeWhenCameraReturns_ = false;
        if (useCase_->framesReceived() == 0) {
            checksUntilFirstFrame_ = kChecksForFirstFrame;
        }
        if (out) {
            out->didStartRecording(services_.recordingSettings->showRecording());
        }
        services_.analytics->logEvent(IAnalyticsService::EventKeys::record,
                                      IAnalyticsService::EventAction::start);
    } else {
        TROVIX_LOG_IN(services_.logger, LogLevel::error, "startRecording()",
                      "The segment file could not be started: recording stopped");
        if (out) {
            out->showRecordingProblem(RecordingProblem::cannotWrite, true);
        }
    }
}

void RecorderInteractor::stopRecording() {
    if (!useCase_->isRecording()) {
        if (std::exchange(resumeWhenCameraReturns_, false)) {
            finishStoppedRecording();  // waiting for a lost camera: that wait ends here
        }
        return;
    }
    checksUntilFirstFrame_.reset();
    std::weak_ptr<RecorderInteractor> weakSelf = weak_from_this();
    useCase_->stopRecording(
        [weakSelf](const std::filesystem::path& file, std::optional<double> duration) {
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            self->registerSegment(file, duration);
            self->finishStoppedRecording();
        });
}

void RecorderInteractor::finishStoppedRecording() {
    if (auto out = output()) {
        out->didStopRecording();
    }
    services_.analytics->setSegmentCounts(services_.recordsManager->tempRecords().size(),
                                          services_.recordsManager->records().size());
}

void RecorderInteractor::registerSegment(const std::filesystem::path& file,
                                         std::optional<double> duration) {
    if (!services_.recordsManager->addTempRecord(file, duration)) {
        TROVIX_LOG_IN(services_.logger, LogLevel::warning, "registerSegment(_:duration:)",
                      "Segment " + file.filename().string() +
                          " holds no playable picture: not kept in the loop");
        return;  // the loop keeps the segments it has
    }
    const Record finished = services_.recordsManager->tempRecords().front();  // the newest
    writeTrack(finished);
    if (protectedSegment_ == file) {
        protectedSegment_.reset();
        lastFinished_.reset();
        keep(finished, "protected segment");
    } else {
        lastFinished_ = finished.file;
    }
    services_.recordsManager->trimTempRecords(
        static_cast<std::size_t>(services_.recordingSettings->segmentsInLoop()));
}

// The fixes received while the segment was written, beside it; none: no track.
void RecorderInteractor::writeTrack(const Record& segment) {
    const auto points = useCase_->track(
        segment.start, Date{segment.start.timeIntervalSinceReferenceDate + segment.duration});
    if (points.empty()) {
        return;
    }
    if (!GpxTrack::write(GpxTrack::fileFor(segment.file), points)) {
        TROVIX_LOG_IN(services_.logger, LogLevel::warning, "registerSegment(_:duration:)",
                      "The track of " + segment.file.filename().string() + " was not written");
    }
}

void RecorderInteractor::protectMoment() {
    if (!useCase_->isRecording() || !currentSegment_) {
        return;
    }
    if (protectedSegment_ != currentSegment_) {
        protectedSegment_ = currentSegment_;
        const auto& loop = services_.recordsManager->tempRecords();
        const auto before = std::find_if(loop.begin(), loop.end(), [&](const Record& record) {
            return lastFinished_ && record.file == *lastFinished_;
        });
        if (before != loop.end()) {
            const Record record = *before;
            lastFinished_.reset();
            keep(record, "segment before the protected one");
        }
    }
    services_.analytics->logEvent(IAnalyticsService::EventKeys::seg,
                                  IAnalyticsService::EventAction::protect);
    if (auto out = output()) {
        out->didProtectMoment();
    }
}

void RecorderInteractor::keep(const Record& record, const char* which) {
    const Record saved = services_.recordsManager->save(record);
    TROVIX_LOG_IN(services_.logger, LogLevel::info, "protectMoment()",
                  std::string("Saved the ") + which + " " + saved.file.filename().string());
    services_.analytics->setSegmentCounts(services_.recordsManager->tempRecords().size(),
                                          services_.recordsManager->records().size());
}

void RecorderInteractor::validateSegmentDuration(double elapsed) {
    if (!(elapsed >= services_.recordingSettings->segmentLength())) {
        return;
    }
    rollOver(true);
}

void RecorderInteractor::rollOver(bool startNext) {
    if (!useCase_->isRecording()) {
        return;
    }
    std::optional<std::filesystem::path> next;
    if (startNext && makeRoomForNextSegment()) {
        next = services_.recordsManager->makeTempRecordURL();
    }
    currentSegment_ = next;
    // The finished segment's completion can come before rollOver returns (starting the next
    // writer takes longer than finishing the last one), so whichever of the two comes second
    // reports the segment, with the outcome of the start.
    struct Handover {
        std::mutex mutex;
        std::optional<bool> nextStarted;
        std::optional<std::pair<std::filesystem::path, std::optional<double>>> finished;
    };
    auto handover = std::make_shared<Handover>();
    std::weak_ptr<RecorderInteractor> weakSelf = weak_from_this();
    const bool started = useCase_->rollOver(
        next,
        [weakSelf, handover](const std::filesystem::path& file, std::optional<double> duration) {
            std::optional<bool> nextStarted;
            {
                std::lock_guard lock(handover->mutex);
                handover->finished.emplace(file, duration);
                nextStarted = handover->nextStarted;
            }
            auto self = weakSelf.lock();
            if (self && nextStarted) {
                self->segmentFinished(file, duration, *nextStarted);
            }
        });
    std::optional<std::pair<std::filesystem::path, std::optional<double>>> finished;
    {
        std::lock_guard lock(handover->mutex);
        handover->nextStarted = started;
        finished = handover->finished;
    }
    if (finished) {
        // Already finished: reported on the main thread, where registration belongs.
        auto report = [weakSelf, finished, started] {
            if (auto self = weakSelf.lock()) {
                self->segmentFinished(finished->first, finished->second, started);
            }
        };
        if (services_.mainQueue) {
            services_.mainQueue->async(report);
        } else {
            report();
        }
    }
}

void RecorderInteractor::segmentFinished(const std::filesystem::path& file,
                                         std::optional<double> duration, bool nextStarted) {
    registerSegment(file, duration);
    TROVIX_LOG_IN(services_.logger, LogLevel::info, "validateSegmentDuration(_:)",
                  "The segment writing stoped");
    if (nextStarted || resumeWhenCameraReturns_) {
        return;  // the next segment runs, or starts once the camera is back
    }
    auto out = output();
    if (services_.storageProvider->isStorageFull()) {
        if (out) {
            out->showStorageFullAlert();
            out->didStopRecording();
        }
        TROVIX_LOG_IN(services_.logger, LogLevel::debug, "validateSegmentDuration(_:)",
                      "Reached storage is FULL");
        return;
    }
    TROVIX_LOG_IN(services_.logger, LogLevel::error, "validateSegmentDuration(_:)",
                  "The next segment could not be started: recording stopped");
    if (out) {
        out->didStopRecording();
        out->showRecordingProblem(RecordingProblem::cannotWrite, true);
    }
}

void RecorderInteractor::startCamera() {
    useCase_->startCamera();
    cameraRunning_ = true;
    silentChecks_ = 0;
    framesAtLastCheck_ = useCase_->framesReceived();
    ++checkGeneration_;
    scheduleCheck();
}

void RecorderInteractor::stopCamera() {
    cameraRunning_ = false;
    ++checkGeneration_;
    useCase_->stopCamera();
}

void RecorderInteractor::scheduleCheck() {
    if (!services_.mainQueue) {
        return;
    }
    std::weak_ptr<RecorderInteractor> weakSelf = weak_from_this();
    services_.mainQueue->asyncAfter(1.0, [weakSelf, generation = checkGeneration_] {
        auto self = weakSelf.lock();
        if (self && self->cameraRunning_ && generation == self->checkGeneration_) {
            self->checkCapture();
            self->scheduleCheck();
        }
    });
}

// Once a second while the camera runs: frames that stopped coming mean a lost camera (an
// unplugged USB camera posts no error of its own); a lost camera is reopened every few
// seconds and recording resumes in a new segment when frames come back; a segment whose
// frames stopped still ends on time.
std::int64_t RecorderInteractor::storageReserve() const {
    const VideoConfiguration video = services_.recordingSettings->videoConfiguration();
    constexpr double kAudioBitsPerSecond = 64000;
    const double segmentBytes =
        (static_cast<double>(video.bitRate()) + kAudioBitsPerSecond) / 8.0 * video.segmentLength;
    return IDeviceStorageProvider::kMinimumFreeSpace + static_cast<std::int64_t>(segmentBytes);
}

// A loop recorder never stops for a full disk while older loop footage can make room: the
// newest minutes are the ones that matter. Saved segments are never touched.
bool RecorderInteractor::makeRoomForNextSegment() {
    const std::int64_t reserve = storageReserve();
    auto& records = *services_.recordsManager;
    // Bounded: each round deletes one listed segment.
    for (std::size_t rounds = records.tempRecords().size(); rounds > 0; --rounds) {
        if (records.tempRecords().empty()) {
            break;
        }
        const auto free = services_.storageProvider->freeSpace();
        if (free && *free >= reserve) {
            break;
        }
        const Record oldest = records.tempRecords().back();
        records.deleteRecord(oldest.file);
        TROVIX_LOG_IN(services_.logger, LogLevel::info, "makeRoomForNextSegment()",
                      "Deleted the oldest temporary segment " + oldest.file.filename().string() +
                          " to make room (free " + std::to_string(free.value_or(-1)) +
                          " bytes, reserve " + std::to_string(reserve) + ")");
        services_.analytics->setSegmentCounts(records.tempRecords().size(),
                                              records.records().size());
    }
    return !services_.storageProvider->isStorageFull();
}

void RecorderInteractor::checkCapture() {
    if (useCase_->isRecording()) {
        makeRoomForNextSegment();  // the disk may fill during a segment, from us or others
    }
    const std::uint64_t frames = useCase_->framesReceived();
    const bool delivered = frames != framesAtLastCheck_;
    framesAtLastCheck_ = frames;
    silentChecks_ = delivered ? 0 : silentChecks_ + 1;

    // A camera that never gave a frame since recording was asked for: recording cannot go on
    // (a missing device or file), whatever retrying was going on.
    if (checksUntilFirstFrame_) {
        if (frames > 0) {
            checksUntilFirstFrame_.reset();
        } else if (--*checksUntilFirstFrame_ <= 0) {
            checksUntilFirstFrame_.reset();
            cameraIsLost_ = false;
            resumeWhenCameraReturns_ = false;
            TROVIX_LOG_IN(services_.logger, LogLevel::error, "checkCapture()",
                          "No frame came from the camera: recording stopped");
            if (useCase_->isRecording()) {
                std::weak_ptr<RecorderInteractor> weakSelf = weak_from_this();
                useCase_->stopRecording(
                    [weakSelf](const std::filesystem::path& file, std::optional<double> duration) {
                        if (auto self = weakSelf.lock()) {
                            self->registerSegment(file, duration);
                        }
                    });
            }
            if (auto out = output()) {
                out->didStopRecording();
                out->showRecordingProblem(RecordingProblem::noCamera, true);
            }
            return;
        }
    }
    if (cameraIsLost_) {
        if (delivered) {
            cameraIsLost_ = false;
            TROVIX_LOG_IN(services_.logger, LogLevel::info, "checkCapture()",
                          "The camera delivers again");
            if (std::exchange(resumeWhenCameraReturns_, false)) {
                startRecording();
            }
        } else if (--checksUntilRetry_ <= 0) {
            checksUntilRetry_ = kChecksBetweenRetries;
            useCase_->stopCamera();
            useCase_->startCamera();
            if (auto out = output()) {
                out->showRecordingProblem(RecordingProblem::cameraLost, false);
            }
        }
        return;
    }
    if (frames > 0 && silentChecks_ >= kSilentChecksBeforeLost) {
        cameraLost("no frame for " + std::to_string(silentChecks_) + " s");
        return;
    }
    const auto elapsed = useCase_->segmentElapsed();
    if (elapsed && *elapsed >= services_.recordingSettings->segmentLength() + kSegmentOverrun) {
        rollOver(true);  // frames are late: the segment still ends on time
    }
}

void RecorderInteractor::captureFault(const CaptureFault& fault) {
    const bool ended = fault.kind == CaptureFault::Kind::ended;
    if (fault.source == CaptureFault::Source::microphone) {
        TROVIX_LOG_IN(
            services_.logger, LogLevel::error, "captureFault(_:)",
            "The microphone stopped (" + fault.message + "): recording goes on with silence");
        return;
    }
    cameraLost(ended ? "the camera's stream ended" : "camera error: " + fault.message);
}

void RecorderInteractor::cameraLost(const std::string& reason) {
    if (cameraIsLost_) {
        return;
    }
    cameraIsLost_ = true;
    checksUntilRetry_ = kChecksBetweenRetries;
    framesAtLastCheck_ = useCase_->framesReceived();
    TROVIX_LOG_IN(services_.logger, LogLevel::error, "cameraLost(_:)",
                  "The camera was lost (" + reason + ")");
    if (useCase_->isRecording()) {
        resumeWhenCameraReturns_ = true;
        rollOver(false);  // the open segment is finished and kept
    }
    if (auto out = output()) {
        out->showRecordingProblem(RecordingProblem::cameraLost, false);
    }
}

void RecorderInteractor::setDrawableSize(Size size) {
    useCase_->setDrawableSize(size);
    TROVIX_LOG_IN(services_.logger, LogLevel::info, "setDrawableSize(_:)",
                  "Render drawable size changed to " + sizeText(size));
}

void RecorderInteractor::setCameraOrientation(CameraOrientation orientation) {
    useCase_->setCameraOrientation(orientation);
    TROVIX_LOG_IN(services_.logger, LogLevel::info, "setCameraOrientation(_:)",
                  "Camera orientation changed to " + nameOf(orientation));
}

void RecorderInteractor::lockFocus(CameraFocusMode mode) {
    services_.userSettings->setIsCameraFocusLocked(mode.kind == CameraFocusMode::Kind::locked);
    useCase_->setFocus(mode);
    TROVIX_LOG_IN(services_.logger, LogLevel::info, "lockFocus(_:)",
                  "Camera focus mode changed to " + descriptionOf(mode));
}

}  // namespace trovix
