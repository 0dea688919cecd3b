#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Dispatch/IMainQueue.h"

namespace trovix {

// What the watchdog finds, told on the main queue.
class ICaptureWatchdogListener {
public:
    virtual ~ICaptureWatchdogListener() = default;
    // Before every check: once a second while the camera runs.
    virtual void watchdogTick() = 0;
    virtual void cameraLost(const std::string& reason) = 0;
    // Frames come again after the camera was lost.
    virtual void cameraDeliversAgain() = 0;
    // Time to reopen a lost camera.
    virtual void reopenCamera() = 0;
    // Recording asked for frames and none ever came.
    virtual void noFirstFrame() = 0;
    // A check that found the camera delivering.
    virtual void cameraHealthy() = 0;
};

// Watches the camera once a second while it runs: frames that stopped coming mean a lost camera
// (an unplugged USB camera posts no error of its own); a lost camera is reopened every few
// seconds; a recording that never received a first frame gives up.
class CaptureWatchdog final : public std::enable_shared_from_this<CaptureWatchdog> {
public:
    static constexpr int kSilentChecksBeforeLost = 3;  // a camera silent this long is lost
    static constexpr int kChecksBetweenRetries = 3;    // a lost camera is reopened this often
    static constexpr int kChecksForFirstFrame = 5;     // the first frame must come this soon

    CaptureWatchdog(std::shared_ptr<IMainQueue> mainQueue,
                    std::function<std::uint64_t()> framesReceived,
                    std::weak_ptr<ICaptureWatchdogListener> listener);

    // The camera started: checks begin a second from now. No main queue, no checks.
    void cameraStarted();
    void cameraStopped();
    // A recording waits for its first frame (when none has come yet).
    void expectFirstFrame();
    void stopExpectingFirstFrame() { checksUntilFirstFrame_.reset(); }
    // The camera reported an error or the end of its stream.
    void markLost(const std::string& reason);
    bool isCameraLost() const { return cameraIsLost_; }

    // One check, as the timer runs it (tests call it by hand).
    void check();

private:
    void scheduleCheck();
    std::shared_ptr<ICaptureWatchdogListener> listener() const { return listener_.lock(); }

    std::shared_ptr<IMainQueue> mainQueue_;
    std::function<std::uint64_t()> framesReceived_;
    std::weak_ptr<ICaptureWatchdogListener> listener_;

    // Main queue.
    bool cameraRunning_ = false;
    bool cameraIsLost_ = false;
    std::uint64_t framesAtLastCheck_ = 0;
    int silentChecks_ = 0;
    int checksUntilRetry_ = 0;
    std::optional<int> checksUntilFirstFrame_;  // while a recording waits for its first frame
    std::uint64_t checkGeneration_ = 0;         // a stopped camera's pending checks do nothing
};

}  // namespace trovix
