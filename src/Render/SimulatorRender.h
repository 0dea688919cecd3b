#pragma once

#include "Render/IRender.h"

namespace trovix {

// For running without a camera: composes nothing, so no completion is ever called.
class SimulatorRender final : public IRender {
public:
    void updateLocation(const std::optional<Location>&) override {}
    void render(const std::vector<PlaneTexture>&, const DisplayConfiguration&, Size,
                Completion) override {}
    void setCanvas(RenderCanvas) override {}
};

}  // namespace trovix
