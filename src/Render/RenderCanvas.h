#pragma once

#include <memory>

#include "Platform/Graphics/BgraImage.h"
#include "Platform/Graphics/Geometry.h"

namespace trovix {

// Where the preview shows a composed frame.
class ICanvasDrawable {
public:
    virtual ~ICanvasDrawable() = default;
    // Called on the compositor's completion thread with the frame scaled to the canvas size.
    virtual void present(const BgraImage& frame) = 0;
};

// The preview's drawable waiting for the next composed frame: `size` in pixels, and the
// view's preferred frames per second.
struct RenderCanvas {
    std::shared_ptr<ICanvasDrawable> drawable;
    Size size;
    int frameRate = 0;
};

}  // namespace trovix
