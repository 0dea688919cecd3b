#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Render/Compositor.h"

namespace trovix {

enum class RendererKind { gpu, software };

// "gpu" or "software"; nothing for anything else.
std::optional<RendererKind> rendererKindNamed(const std::string& name);

// The GPU compositor when EGL offers a hardware renderer, the software one when the only GL
// is a software rasteriser or there is no EGL at all; `forced` overrides the choice.
// `description` says which was chosen and why, for the log.
std::unique_ptr<Compositor> makeRender(Compositor::Dependencies dependencies,
                                       std::optional<RendererKind> forced,
                                       std::string& description);

}  // namespace trovix
