#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/PropertyList/PlistValue.h"
#include "Utils/Settings/ImpactSensitivity.h"
#include "Utils/Settings/MeasureSystem.h"
#include "Utils/Settings/VideoCompression.h"
#include "Utils/Settings/VideoResolution.h"

namespace trovix {

// How each settings type is kept in the defaults store. `decode` gives no value for a stored
// value it cannot use; the storage then answers the key's default.
template <typename T>
struct DefaultsCoding;

template <>
struct DefaultsCoding<bool> {
    static std::optional<PlistValue> encode(bool value) { return PlistValue(value); }
    static std::optional<bool> decode(const PlistValue& value) {
        const auto* flag = value.as<bool>();
        return flag != nullptr ? std::optional(*flag) : std::nullopt;
    }
};

template <>
struct DefaultsCoding<std::int64_t> {
    static std::optional<PlistValue> encode(std::int64_t value) { return PlistValue(value); }
    static std::optional<std::int64_t> decode(const PlistValue& value) {
        const auto* number = value.as<std::int64_t>();
        return number != nullptr ? std::optional(*number) : std::nullopt;
    }
};

template <>
struct DefaultsCoding<double> {
    static std::optional<PlistValue> encode(double value) { return PlistValue(value); }
    static std::optional<double> decode(const PlistValue& value) {
        if (const auto* real = value.as<double>()) {
            return *real;
        }
        if (const auto* integer = value.as<std::int64_t>()) {
            return static_cast<double>(*integer);
        }
        return std::nullopt;
    }
};

// An absent text removes the key.
template <>
struct DefaultsCoding<std::optional<std::string>> {
    static std::optional<PlistValue> encode(const std::optional<std::string>& value) {
        return value ? std::optional<PlistValue>(*value) : std::nullopt;
    }
    static std::optional<std::optional<std::string>> decode(const PlistValue& value) {
        const auto* text = value.as<std::string>();
        return text != nullptr ? std::optional(std::optional(*text)) : std::nullopt;
    }
};

// Enumerations are kept as their ordinal; an ordinal out of range reads as the default.
template <typename Enum, std::optional<Enum> (*fromRaw)(std::int64_t)>
struct OrdinalDefaultsCoding {
    static std::optional<PlistValue> encode(Enum value) {
        return PlistValue(static_cast<std::int64_t>(value));
    }
    static std::optional<Enum> decode(const PlistValue& value) {
        const auto* number = value.as<std::int64_t>();
        return number != nullptr ? fromRaw(*number) : std::nullopt;
    }
};

template <>
struct DefaultsCoding<VideoResolution>
    : OrdinalDefaultsCoding<VideoResolution, &videoResolutionFromRaw> {};
template <>
struct DefaultsCoding<VideoCompression>
    : OrdinalDefaultsCoding<VideoCompression, &videoCompressionFromRaw> {};
template <>
struct DefaultsCoding<ImpactSensitivity>
    : OrdinalDefaultsCoding<ImpactSensitivity, &impactSensitivityFromRaw> {};
template <>
struct DefaultsCoding<MeasureSystem> : OrdinalDefaultsCoding<MeasureSystem, &measureSystemFromRaw> {
};

}  // namespace trovix
