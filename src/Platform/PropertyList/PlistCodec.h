#pragma once

#include <filesystem>
#include <optional>
#include <span>

#include "Platform/PropertyList/PlistValue.h"

namespace trovix {

// Property-list bytes <-> values, over libplist. Reading accepts binary and XML lists and
// never trusts the input: anything libplist cannot parse gives no value.
class PlistCodec {
public:
    static std::optional<PlistValue> parse(std::span<const std::uint8_t> bytes);
    // Settings files are a few kilobytes; anything larger is not one.
    static constexpr std::int64_t kLargestFile = 1024 * 1024;

    // Only a regular file of at most kLargestFile bytes is read.
    static std::optional<PlistValue> readFile(const std::filesystem::path& path);
    static PlistValue::Data toBinary(const PlistValue& value);
    static std::string toXml(const PlistValue& value);
};

}  // namespace trovix
