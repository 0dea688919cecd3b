/*
 * Compares the running frame count with its value at the previous check to tell a delivering
 * camera from a silent one. Starting the camera takes the first reading and arms a one-shot timer,
 * and each timed check arms the next. A loss, found here or reported through markLost, switches
 * the checks to counting down to reopen requests until the count moves again.
 */
#include "Engine/CaptureWatchdog.h"

namespace trovix {

CaptureWatchdog::CaptureWatchdog(std::shared_ptr<IMainQueue> mainQueue,
                                 std::function<std::uint64_t()> framesReceived,
                                 std::weak_ptr<ICaptureWatchdogListener> listener)
    : mainQueue_(std::move(mainQueue)),
      framesReceived_(std::move(framesReceived)),
      listener_(std::move(listener)) {}

void CaptureWatchdog::cameraStarted() {
    cameraRunning_ = true;
    silentChecks_ = 0;
    framesAtLastCheck_ = framesReceived_();
    // Outdates a check still pending from an earlier start, so a quick restart doesn't leave two
    // timer chains running.
    ++checkGeneration_;
    scheduleCheck();
}

void CaptureWatchdog::cameraStopped() {
    cameraRunning_ = false;
    ++checkGeneration_;
}

void CaptureWatchdog::expectFirstFrame() {
    if (framesReceived_() == 0) {
        checksUntilFirstFrame_ = kChecksForFirstFrame;
    }
}

void CaptureWatchdog::scheduleCheck() {
    if (!mainQueue_) {
        return;
    }
    std::weak_ptr<CaptureWatchdog> weakSelf = weak_from_this();
    mainQueue_->asyncAfter(1.0, [weakSelf, generation = checkGeneration_] {
        auto self = weakSelf.lock();
        if (self && self->cameraRunning_ && generation == self->checkGeneration_) {
            self->check();
            self->scheduleCheck();
        }
    });
}

void CaptureWatchdog::check() {
    assertOnMainQueue(mainQueue_.get(), "CaptureWatchdog::check");
    auto listener = this->listener();
    if (!listener) {
        return;
    }
    listener->watchdogTick();
    const std::uint64_t frames = framesReceived_();
    const bool delivered = frames != framesAtLastCheck_;
    framesAtLastCheck_ = frames;
    silentChecks_ = delivered ? 0 : silentChecks_ + 1;

    // A camera that never gave a frame since recording was asked for: recording cannot go on
    // (a missing device or file), whatever retrying was going on.
    if (checksUntilFirstFrame_) {
        // Counting from 5, the fifth check without a frame gives up; clearing the lost flag also
        // ends the reopen requests.
        if (frames > 0) {
            checksUntilFirstFrame_.reset();
        } else if (--*checksUntilFirstFrame_ <= 0) {
            checksUntilFirstFrame_.reset();
            cameraIsLost_ = false;
            listener->noFirstFrame();
            return;
        }
    }
    if (cameraIsLost_) {
        if (delivered) {
            cameraIsLost_ = false;
            listener->cameraDeliversAgain();
        } else if (--checksUntilRetry_ <= 0) {
            checksUntilRetry_ = kChecksBetweenRetries;
            listener->reopenCamera();
        }
        return;
    }
    // A camera that has never delivered is left to the first-frame countdown.
    if (frames > 0 && silentChecks_ >= kSilentChecksBeforeLost) {
        markLost("no frame for " + std::to_string(silentChecks_) + " s");
        return;
    }
    listener->cameraHealthy();
}

void CaptureWatchdog::markLost(const std::string& reason) {
    // A repeated report must not restart the retry countdown.
    if (cameraIsLost_) {
        return;
    }
    cameraIsLost_ = true;
    checksUntilRetry_ = kChecksBetweenRetries;
    // Frames that came before the loss must not pass for a recovery at the next check.
    framesAtLastCheck_ = framesReceived_();
    if (auto listener = this->listener()) {
        listener->cameraLost(reason);
    }
}

}  // namespace trovix
