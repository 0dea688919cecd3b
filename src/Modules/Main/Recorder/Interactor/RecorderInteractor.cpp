#include "Modules/Main/Recorder/Interactor/RecorderInteractor.h"

#include <cstdio>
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
    if (services_.storageProvider->isStorageFull()) {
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
        if (out) {
            out->didStartRecording(services_.recordingSettings->showRecording());
        }
        services_.analytics->logEvent(IAnalyticsService::EventKeys::record,
                                      IAnalyticsService::EventAction::start);
    }
}

void RecorderInteractor::stopRecording() {
    if (!useCase_->isRecording()) {
        if (handingOver_) {
            stopAfterHandover_ = true;
        }
        return;
    }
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
    services_.recordsManager->trimTempRecords(
        static_cast<std::size_t>(services_.recordingSettings->segmentsInLoop()));
}

void RecorderInteractor::validateSegmentDuration(double elapsed) {
    if (!(elapsed >= services_.recordingSettings->segmentLength())) {
        return;
    }
    if (!useCase_->isRecording()) {
        return;
    }
    handingOver_ = true;
    std::weak_ptr<RecorderInteractor> weakSelf = weak_from_this();
    useCase_->stopRecording(
        [weakSelf](const std::filesystem::path& file, std::optional<double> duration) {
            if (auto self = weakSelf.lock()) {
                self->segmentFinished(file, duration);
            }
        });
}

void RecorderInteractor::segmentFinished(const std::filesystem::path& file,
                                         std::optional<double> duration) {
    handingOver_ = false;
    registerSegment(file, duration);
    TROVIX_LOG_IN(services_.logger, LogLevel::info, "validateSegmentDuration(_:)",
                  "The segment writing stoped");
    if (std::exchange(stopAfterHandover_, false)) {
        finishStoppedRecording();  // the user stopped while this segment was finishing
        return;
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
    const auto url = services_.recordsManager->makeTempRecordURL();
    if (!useCase_->isRecording() && useCase_->startRecording(url)) {
        return;  // the next segment runs; the screen keeps showing that recording goes on
    }
    if (out) {
        out->didStopRecording();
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
