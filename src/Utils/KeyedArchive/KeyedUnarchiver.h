#pragma once

#include <optional>
#include <span>
#include <string>

#include "Utils/KeyedArchive/KeyedValue.h"

namespace trovix {

// Reads keyed archives written by NSKeyedArchiver (or by KeyedArchiver). The input is not
// trusted: references out of range, reference cycles, values of the wrong kind, object graphs
// too large to expand and truncated files all give no value, never a crash or a hang.
class KeyedUnarchiver {
public:
    // Every named root object of "$top", decoded.
    static std::optional<KeyedValue::Dictionary> decodeTop(std::span<const std::uint8_t> bytes);
    // The one named root object `key`.
    static std::optional<KeyedValue> decodeTopObject(std::span<const std::uint8_t> bytes,
                                                     const std::string& key);
};

}  // namespace trovix
