#pragma once

#include <map>
#include <string>

namespace trovix {

// The GLSL ES 3.00 sources of src/Render/Shaders, embedded at build time, by function name:
// "camera_texture_vertex", "camera_texture_fragment_rgb", "camera_texture_fragment_yCbCr",
// "text_shade_vertex", "text_shade_fragment", "planes_fragment".
const std::map<std::string, std::string>& shaderSources();

}  // namespace trovix
