#pragma once

#include <optional>

#include "Engine/IRecordingEngine.h"
#include "Services/Incidents/Incident.h"

namespace trovix {

// How the preview surface is set up: 7 drawables a second whatever the camera's rate, BGRA,
// no depth or stencil buffer.
struct RenderViewSettings {
    bool framebufferOnly = false;
    int preferredFramesPerSecond = 7;
    int colorPixelFormat = 80;  // BGRA, 8 bits per channel
    int depthStencilPixelFormat = 0;
    bool operator==(const RenderViewSettings&) const = default;
};

// The newest kept moment, as the recorder screen tells it: the incident, and the seconds of the
// road until the last segment it awaits ends, when the one being recorded is among them;
// `laterSegments` of them come after the one being recorded.
struct KeptMoment {
    Incident incident;
    std::optional<double> secondsToSegmentEnd;
    std::size_t laterSegments = 0;
};

// The recorder screen's logic as the presenter calls it. Main thread.
class RecorderInteractorInput {
public:
    virtual ~RecorderInteractorInput() = default;
    virtual void prepareRecording() = 0;
    virtual void checkCameraAccess() = 0;
    virtual void startCamera() = 0;
    virtual void stopCamera() = 0;
    virtual void configureView() = 0;
    virtual void startRecording() = 0;
    virtual void stopRecording() = 0;
    // Moves the segment before the current one to the saved ones now, and the current one as
    // soon as it is finished. Nothing while not recording.
    virtual void protectMoment() = 0;
    virtual void setDrawableSize(Size size) = 0;
    virtual void setCameraOrientation(CameraOrientation orientation) = 0;
    virtual void lockFocus(CameraFocusMode mode) = 0;
    virtual void draw(RenderCanvas canvas) = 0;
    // None while nothing was ever kept.
    virtual std::optional<KeptMoment> lastKeptMoment() const = 0;
};

// What the interactor reports to the presenter. Main thread.
class RecorderInteractorOutput {
public:
    virtual ~RecorderInteractorOutput() = default;
    virtual void configureRenderView(const RenderViewSettings& settings, bool isFocusLocked) = 0;
    virtual void didStartRecording(bool showRecording) = 0;
    virtual void didStopRecording() = 0;
    virtual void didProtectMoment() = 0;
    // The moment was kept because the accelerometer felt an impact.
    virtual void didKeepImpact() = 0;
    // Parking mode began (a time-lapse is recorded) or ended.
    virtual void didChangeParkingMode(bool parked) = 0;
    virtual void showStorageFullAlert() = 0;
    // The card refuses writes: recording stopped, and the driver must replace or check it.
    virtual void showStorageFailedAlert() {}
    virtual void showNoCameraAccessAlert() = 0;
    // `recordingEnded`: the chain has stopped for good (a later record tap may try again);
    // otherwise recording resumes by itself once the problem is gone.
    virtual void showRecordingProblem(RecordingProblem problem, bool recordingEnded) = 0;
    virtual void recordingProblemOver(RecordingProblem problem) = 0;
};

}  // namespace trovix
