#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "Platform/Capture/CaptureTypes.h"
#include "Platform/Clock/WallClock.h"
#include "Platform/Graphics/Geometry.h"
#include "Render/RenderCanvas.h"

namespace trovix {

// Why recording is not going on as asked.
enum class RecordingProblem {
    cameraLost,          // frames stopped; the open segment was kept and capture is being retried
    noCamera,            // no frame ever came from the camera
    cannotWrite,         // a segment file could not be started (folder, disk, encoder)
    storageFull,         // no room, and the loop cannot make any: recording resumes when there is
    storageMissing,      // the documents folder's volume cannot be read (a pulled card)
    writerFailed,        // the encoder or the file failed mid-segment: it was kept, the next began
    storageNotWritable,  // the video folder cannot be made or written (read-only, locked)
    microphoneSilent,    // the microphone stopped: the picture goes on, without sound
    storageRemoved,      // the card went away while recording: recording resumes when it is back
    storageFailed,       // the card refuses writes (read-only, I/O errors): recording stopped
};

// What the engine tells its front ends (the recorder screen, the headless recorder). Main queue.
class IRecordingEngineObserver {
public:
    virtual ~IRecordingEngineObserver() = default;
    virtual void recordingStarted() = 0;
    virtual void recordingStopped() = 0;
    virtual void momentProtected() = 0;
    // The accelerometer felt an impact and the moment was kept as by a protect.
    virtual void impactProtected(double /*peakG*/) { momentProtected(); }
    virtual void storageFull() = 0;
    // The card refuses what is written to it: recording stopped, and the driver must know.
    virtual void storageFailed() {}
    virtual void noCameraAccess() = 0;
    // `recordingEnded`: the chain has stopped for good (a later start may try again);
    // otherwise recording resumes by itself once the problem is gone.
    virtual void recordingProblem(RecordingProblem problem, bool recordingEnded) = 0;
    // A lasting problem is over: the camera delivers again, there is room or a folder again.
    virtual void problemOver(RecordingProblem) {}
    // Parking mode began (segments are a time-lapse now) or ended (the full rate again).
    virtual void parkingModeChanged(bool /*parked*/) {}
};

// The recorder with no screen in it: the camera, the segment chain and its loop, the capture
// watchdog, protect and the tracks. Every front end drives it with these commands and hears
// back through observers. Main queue.
class IRecordingEngine {
public:
    virtual ~IRecordingEngine() = default;

    // Observers are held weakly; a gone one is skipped.
    virtual void addObserver(std::weak_ptr<IRecordingEngineObserver> observer) = 0;

    // Subscribes to the capture, location and faults, and trims the loop to its size.
    virtual void prepare() = 0;
    virtual void startCamera() = 0;
    virtual void stopCamera() = 0;
    // The camera asked for the stored quality settings (the next segment uses them anyway).
    virtual void applySettings() = 0;
    // Tells the observers when the camera cannot be opened at all.
    virtual void checkCameraAccess() = 0;
    virtual void startRecording() = 0;
    virtual void stopRecording() = 0;
    // Moves the segment before the current one to the saved ones now (or as soon as it is
    // finished), and the current one as soon as it is finished. Nothing while not recording.
    virtual void protectMoment() = 0;
    // An impact of `peakG` felt at `when`: the moment is kept as by protectMoment, said as an
    // impact, and marked in the track of the segment that holds it.
    virtual void protectAfterImpact(double peakG, Date when) = 0;
    // Parking mode: while the car stands, segments are a time-lapse of one frame a second,
    // without sound. The engine follows the fixes' speed by itself; these are the other signs.
    // Not allowed (the setting), it ends and stays off.
    virtual void setParkingModeAllowed(bool allowed) = 0;
    // A parked signal (a key held while parked) was pressed or released.
    virtual void parkedSignal(bool held) = 0;
    // The driver's own switch: into parking mode, or out of it.
    virtual void toggleParkingMode() = 0;
    // The ignition's supply went online (the car is on) or offline (parked).
    virtual void ignitionChanged(bool online) = 0;
    // The accelerometer felt the car move.
    virtual void motionFelt() = 0;
    virtual bool isInParkingMode() const = 0;
    // True from a start until the chain ends (also while it waits for a lost camera).
    virtual bool isRecording() const = 0;
    // The segment being recorded: its provisional file, and the seconds of the road until it
    // reaches its length (it may end sooner: a stop, parking's switch). None while none is open.
    struct OpenSegment {
        std::filesystem::path file;
        double secondsLeft = 0;
        // The segments after it that the newest kept moment still waits for, and their
        // seconds of the road.
        std::size_t laterKept = 0;
        double laterSeconds = 0;
    };
    virtual std::optional<OpenSegment> openSegment() const { return std::nullopt; }

    virtual void setFocus(CameraFocusMode mode) = 0;
    virtual void setCameraOrientation(CameraOrientation orientation) = 0;
    // The size the overlay text is laid out for (the preview's, or the frame's).
    virtual void setDrawableSize(Size size) = 0;
    // Composed frames for a live view: the canvas gets the next frame at its own rate; nothing is
    // scaled or copied while no canvas waits.
    virtual void draw(RenderCanvas canvas) = 0;
};

}  // namespace trovix
