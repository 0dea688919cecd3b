#pragma once

#include <string>

#include "Platform/Graphics/I420Image.h"

namespace trovix {

// A picture as a baseline JPEG (4:2:0, straight from its planes: no colour conversion); empty
// when it cannot be encoded.
std::string encodeJpeg(const I420Image& picture, int quality);

}  // namespace trovix
