#pragma once

namespace trovix {

// The two frame layouts the system captures and composes: BGRA in one plane, or 8-bit luma
// plus interleaved Cb/Cr at half size (video range, 4:2:0).
enum class PixelFormat { rgb, yCbCr };

}  // namespace trovix
