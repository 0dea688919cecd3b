#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "Platform/PropertyList/PlistValue.h"

namespace trovix {

// Reads binary property lists ("bplist00") without trusting them. libplist 2.2 aborts the
// process (an assertion) on a string or key holding a NUL byte, so damaged settings files and
// archives are read here instead: out-of-range offsets and references, reference cycles,
// nesting too deep, graphs that would expand beyond reason and truncated files all give no
// value.
class BinaryPlistReader {
public:
    static bool looksBinary(std::span<const std::uint8_t> bytes);
    static std::optional<PlistValue> parse(std::span<const std::uint8_t> bytes);
};

}  // namespace trovix
