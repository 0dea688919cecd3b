#pragma once

#include <memory>

#include "Render/MBEFontAtlas.h"

namespace trovix::testing {

// The overlay font's atlas built on a 1024-pixel sheet into a 256-pixel texture: the same
// algorithm as the shipped 4096/2048 one, built in a fraction of the time. Built once.
inline std::shared_ptr<const MBEFontAtlas> smallAtlas() {
    static const std::shared_ptr<const MBEFontAtlas> atlas = [] {
        auto font = PlatformFont::named("HelveticaNeue-Regular", 12);
        return font ? std::make_shared<const MBEFontAtlas>(font, 256, 1024) : nullptr;
    }();
    return atlas;
}

}  // namespace trovix::testing
