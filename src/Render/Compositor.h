#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Clock/WallClock.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Graphics/BgraImage.h"
#include "Platform/Graphics/I420Image.h"
#include "Platform/Media/MediaThreads.h"
#include "Platform/Media/PixelFormat.h"
#include "Render/I420FramePool.h"
#include "Render/IRender.h"
#include "Render/OverlayGeometry.h"
#include "Render/OverlayText.h"

namespace trovix {

// One frame's work for a compositor, prepared on the recording queue.
struct CompositionJob {
    std::vector<PlaneTexture> planes;
    int width = 0;
    int height = 0;
    std::string text;
    double drawableWidth = 0;
};

// A viewer besides the preview (the phone page's live view): the next composed frame, scaled
// to fit `fit` with its proportions kept, in the encoder's layout, delivered on the completion
// thread. A request is served once; a later one replaces it.
struct StillRequest {
    Size fit;
    std::function<void(std::shared_ptr<const I420Image>)> deliver;
};

// What both compositors share: the overlay text, the one-frame limit, the completion thread
// and the canvas hand-off. A subclass draws one frame on the completion thread.
class Compositor : public IRender {
public:
    struct Dependencies {
        std::shared_ptr<const OverlayText> overlayText;
        std::shared_ptr<const IWallClock> clock;
        std::shared_ptr<const MBEFontAtlas> fontAtlas;
        PixelFormat pixelFormat = PixelFormat::yCbCr;
        Point textPosition = OverlayGeometry::kTextPosition;
    };

    ~Compositor() override;

    void updateLocation(const std::optional<Location>& location) override;
    void render(const std::vector<PlaneTexture>& textures,
                const DisplayConfiguration& displayConfiguration, Size drawableSize,
                Completion completion) override;
    void renderCaptured(const std::vector<PlaneTexture>& textures,
                        const DisplayConfiguration& displayConfiguration, Size drawableSize,
                        Date capturedAt, Completion completion) override;
    bool isComposing() const override { return frameInFlight_.load(); }
    void setCanvas(RenderCanvas canvas) override;
    // Any thread.
    void requestStill(StillRequest request);

    // The size a frame is shown at on a canvas: as large as fits, proportions kept (the frame's
    // own size on a canvas without one).
    static Size fittedSize(int width, int height, Size canvas);

    // Whether it composes yCbCr pictures whose Cb and Cr come in planes of their own (I420) as
    // well as interleaved (NV12).
    virtual bool readsPlanarChroma() const { return false; }

    // Completion thread only; for tests and measurements.
    int meshesBuilt() const { return meshes_.meshesBuilt(); }
    // Frames refused because the previous one was still being composed.
    std::uint64_t framesDropped() const { return framesDropped_.load(); }

protected:
    Compositor(Dependencies dependencies, const std::string& threadLabel);

    // Runs on the completion thread: the composed frame in the encoder's layout, or nullptr
    // when drawing failed.
    virtual std::shared_ptr<I420Image> compose(const CompositionJob& job) = 0;

    // A frame buffer of the size, reused once nobody holds it.
    std::shared_ptr<I420Image> frameBuffer(int width, int height);

    const Dependencies dependencies_;
    std::optional<I420Image> previewPlanes_;  // completion thread only: the frame scaled down
    std::optional<BgraImage> previewFrame_;   // completion thread only: and made BGRA
    TextMeshCache meshes_;                    // completion thread only
    // Owns the completion thread; the GPU compositor also keeps its context there. A subclass
    // resets it first thing in its destructor: the frames still queued are composed by the
    // subclass, which must still exist then.
    std::unique_ptr<SerialQueue> worker_;

private:
    void submit(const std::vector<PlaneTexture>& textures,
                const DisplayConfiguration& displayConfiguration, Size drawableSize,
                std::optional<Date> shownTime, Completion completion);
    void finish(const CompositionJob& job, const Completion& completion);

    std::mutex sharedMutex_;  // the fields handed over from other threads
    std::optional<Location> latestLocation_;
    std::optional<RenderCanvas> drawableCanvas_;
    std::optional<StillRequest> stillRequest_;
    std::atomic<bool> frameInFlight_ = false;
    std::atomic<std::uint64_t> framesDropped_ = 0;
    // The writer holds recorded frames until its encoder has read them: one in each of x264's
    // frame threads, up to four waiting before it, more while a finished segment drains. The
    // pool grows to what is in use at once; a pool smaller than that makes a fresh frame (760
    // new pages at 1080p) for every frame past it, as 15 encoder threads did (193 page faults
    // a frame on an H.264 camera).
    static constexpr std::size_t kPooledFrames = MediaThreads::kMaxEncoderThreads + 8;
    I420FramePool framePool_{kPooledFrames};
};

}  // namespace trovix
