/*
 * Replaces the camera, the compositor and the location service in engine tests. Most incoming
 * calls are noted in public lists and counters for the test to check, while samples, faults and
 * fixes go in through the public observables. A render request is answered through its completion,
 * at once or when the test asks for it.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Platform/Graphics/BgraImage.h"
#include "Render/IRender.h"
#include "Services/CameraSession/ICameraSession.h"
#include "Services/Location/ILocationService.h"

namespace trovix::testing {

class FakeCameraSession final : public ICameraSession {
public:
    PixelFormat pixelFormat() const override { return PixelFormat::yCbCr; }
    ConcurrentObservable<SampleBufferRef>& videoBufferObserver() override { return video; }
    ConcurrentObservable<SampleBufferRef>& audioBufferObserver() override { return audio; }
    Observable<CaptureFault>& captureFaultObserver() override { return faults; }
    void startSession() override { calls.push_back("start"); }
    void stopSession() override { calls.push_back("stop"); }
    void configure(const VideoConfiguration&) override { calls.push_back("configure"); }
    void setOrientation(CameraOrientation) override { calls.push_back("orientation"); }
    void setFocusMode(CameraFocusMode) override { calls.push_back("focus"); }
    // The callback is dropped without being called, so code that waits for a device gets none
    // here.
    void configureDevice(std::function<void(ICaptureDevice&)>) override {}

    ConcurrentObservable<SampleBufferRef> video;
    ConcurrentObservable<SampleBufferRef> audio;
    Observable<CaptureFault> faults;
    std::vector<std::string> calls;
};

// Composes synchronously, or with `deferred` when told to (`finishComposing`), as a compositor
// still busy with a frame; the frame is 2×2 and remembers which display switches it saw.
class FakeRender final : public IRender {
public:
    void updateLocation(const std::optional<Location>& location) override {
        locations.push_back(location);
    }
    void render(const std::vector<PlaneTexture>& textures, const DisplayConfiguration& display,
                Size drawable, Completion completion) override {
        // Guards `frames`, `composing` and this read of `deferred`; a test that looks at `frames`
        // while another thread renders has to hold `mutex` too.
        std::unique_lock lock(mutex);
        frames.push_back({textures.size(), display, drawable});
        if (deferred) {
            composing.push_back(std::move(completion));
            return;
        }
        // Unlocked first because the completion may call `render` again, which would deadlock on
        // this non-recursive mutex.
        lock.unlock();
        completion(std::make_shared<BgraImage>(2, 2));
    }
    void finishComposing() {
        std::vector<Completion> finishing;
        {
            std::lock_guard lock(mutex);
            // The batch is taken out under the lock and completed outside it. A completion that
            // renders again while `deferred` is set queues for the next `finishComposing`, not
            // into the list being walked.
            finishing.swap(composing);
        }
        for (auto& completion : finishing) {
            completion(std::make_shared<BgraImage>(2, 2));
        }
    }
    void setCanvas(RenderCanvas canvas) override { canvases.push_back(canvas.size); }

    struct Frame {
        std::size_t planes;
        DisplayConfiguration display;
        Size drawable;
    };
    std::mutex mutex;
    // Stays set after `finishComposing`, so later renders go on queueing until the test clears it.
    bool deferred = false;
    std::vector<Completion> composing;
    std::vector<Frame> frames;
    std::vector<std::optional<Location>> locations;
    std::vector<Size> canvases;
};

class FakeLocationService final : public ILocationService {
public:
    void startLocationTracking() override { ++trackingStarts; }
    Observable<Location>& locationObserver() override { return observer; }
    Observable<Location> observer;
    int trackingStarts = 0;
};

}  // namespace trovix::testing
