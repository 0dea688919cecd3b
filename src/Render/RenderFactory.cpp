/*
 * Chooses between the two compositors and builds the chosen one, leaving a description of the
 * choice for the caller. A forced kind wins outright; otherwise the answer of the EGL probe
 * decides.
 */
#include "Render/RenderFactory.h"

#include "Render/EglContext.h"
#include "Render/MetalRender.h"
#include "Render/SoftwareRender.h"

namespace trovix {

// The match is exact and case-sensitive, so "GPU" yields nothing.
std::optional<RendererKind> rendererKindNamed(const std::string& name) {
    if (name == "gpu") {
        return RendererKind::gpu;
    }
    if (name == "software") {
        return RendererKind::software;
    }
    return std::nullopt;
}

std::unique_ptr<Compositor> makeRender(Compositor::Dependencies dependencies,
                                       std::optional<RendererKind> forced,
                                       std::string& description) {
    RendererKind kind = RendererKind::software;
    // A forced kind skips the probe, so forcing the GPU where none is usable ends in the
    // constructor of MetalRender, which stops the program, not in a fallback to software.
    if (forced) {
        kind = *forced;
        description =
            kind == RendererKind::gpu ? "GPU compositor (forced)" : "software compositor (forced)";
    } else if (const auto renderer = EglContext::probeRenderer()) {
        const bool software = EglContext::isSoftwareRenderer(*renderer);
        kind = software ? RendererKind::software : RendererKind::gpu;
        description =
            (software ? "software compositor: the only GL is " : "GPU compositor on ") + *renderer;
    } else {
        description = "software compositor: no OpenGL ES 3 through EGL";
    }
    if (kind == RendererKind::gpu) {
        return std::make_unique<MetalRender>(std::move(dependencies));
    }
    return std::make_unique<SoftwareRender>(std::move(dependencies));
}

}  // namespace trovix
