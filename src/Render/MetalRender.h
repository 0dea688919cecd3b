#pragma once

#include <memory>

#include "Render/Compositor.h"

namespace trovix {

class EglContext;

// The GPU compositor. It keeps the name of the phone's Metal renderer but draws with OpenGL
// ES 3 through EGL, headless (Mesa's surfaceless platform): one thread owns the context,
// draws every frame (camera quad, then the overlay glyphs, outline then fill), puts the
// composed BGRA frame in the encoder's layout with one more pass, reads the planes back and
// runs the completion. Shaders: src/Render/Shaders.
class MetalRender final : public Compositor {
public:
    // Stops the program when the GPU, a shader or the font atlas is missing, as the recorder
    // cannot run without them.
    explicit MetalRender(Dependencies dependencies);
    ~MetalRender() override;

    const std::string& renderer() const;

private:
    struct Gpu;
    std::shared_ptr<I420Image> compose(const CompositionJob& job) override;
    void initialize();

    std::unique_ptr<Gpu> gpu_;           // completion thread only
    std::optional<BgraImage> readBack_;  // completion thread only
};

}  // namespace trovix
