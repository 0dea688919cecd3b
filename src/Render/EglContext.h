#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace trovix {

// A headless OpenGL ES 3 context on Mesa's surfaceless EGL platform, current on the thread
// that made it. Released with the object.
class EglContext {
public:
    // nullptr, with `error` set, when EGL or an ES 3 context is not available.
    static std::unique_ptr<EglContext> make(std::string& error);
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    // GL_RENDERER of the context, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
    const std::string& renderer() const { return renderer_; }

    // Whether the renderer is a software rasteriser (llvmpipe, softpipe, swrast).
    static bool isSoftwareRenderer(const std::string& renderer);
    // The renderer a context on this machine would get; nothing when there is no EGL/ES 3.
    // Asked of the probe program beside this one when it is there (the driver is then never
    // loaded here), else of a context made here.
    static std::optional<std::string> probeRenderer();
    static std::optional<std::string> probeRendererHere();
    static constexpr const char* kProbeProgram = "trovix-gl-probe";
    static constexpr std::chrono::milliseconds kProbeTimeout{10000};

private:
    EglContext() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
    std::string renderer_;
};

}  // namespace trovix
