#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Clock/WallClock.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/ITexture.h"
#include "Render/RenderCanvas.h"
#include "Services/Location/Location.h"
#include "Services/SampleBufferConverter/CaptureSampleBufferConverter.h"
#include "Utils/Settings/DisplayConfiguration.h"

namespace trovix {

// Composes every camera frame with the overlay text into one frame in the encoder's layout
// (I420), which is both shown (through the canvas) and recorded (through the completion).
class IRender {
public:
    using Completion = std::function<void(std::shared_ptr<const ITexture> composed)>;

    virtual ~IRender() = default;

    // Main thread: the latest fix, or none (the location lines then disappear).
    virtual void updateLocation(const std::optional<Location>& location) = 0;
    // Recording queue: returns at once. The completion runs later on the compositor's
    // completion thread, only for frames actually drawn; a frame arriving while the previous
    // one is still being composed is dropped.
    virtual void render(const std::vector<PlaneTexture>& textures,
                        const DisplayConfiguration& displayConfiguration, Size drawableSize,
                        Completion completion) = 0;
    // As `render`, for a frame captured a while ago (kept while the time-lapse passed it by):
    // the overlay says when it was captured, not when it is composed.
    virtual void renderCaptured(const std::vector<PlaneTexture>& textures,
                                const DisplayConfiguration& displayConfiguration, Size drawableSize,
                                Date capturedAt, Completion completion) {
        (void)capturedAt;
        render(textures, displayConfiguration, drawableSize, std::move(completion));
    }
    // Recording queue: whether a frame given now would be dropped, the previous one still being
    // composed.
    virtual bool isComposing() const { return false; }
    // Main thread: the preview's next drawable; replaces one that no frame has used yet.
    virtual void setCanvas(RenderCanvas canvas) = 0;
};

}  // namespace trovix
