#pragma once

#include <optional>
#include <string>

#include "Core/Environment/Url.h"
#include "Platform/PropertyList/PlistValue.h"

namespace trovix {

// How a value of the information dictionary becomes a typed configuration value. Only text
// values convert; a plist number, boolean, date, array or dictionary gives nothing, whatever
// the type asked for.
template <typename T>
struct EnvironmentVariable;

template <>
struct EnvironmentVariable<std::string> {
    static std::optional<std::string> environmentValue(const PlistValue& value) {
        if (const auto* text = value.as<std::string>()) {
            return *text;
        }
        return std::nullopt;
    }
};

template <>
struct EnvironmentVariable<bool> {
    // True exactly for the text "1": "true", "YES" and "0" are all false.
    static std::optional<bool> environmentValue(const PlistValue& value) {
        if (const auto* text = value.as<std::string>()) {
            return *text == "1";
        }
        return std::nullopt;
    }
};

template <>
struct EnvironmentVariable<Url> {
    // The build escapes every slash of an address with a backslash; the backslashes go before
    // the text is parsed.
    static std::optional<Url> environmentValue(const PlistValue& value) {
        const auto* text = value.as<std::string>();
        if (text == nullptr) {
            return std::nullopt;
        }
        std::string unescaped;
        unescaped.reserve(text->size());
        for (const char c : *text) {
            if (c != '\\') {
                unescaped.push_back(c);
            }
        }
        return Url::parse(unescaped);
    }
};

}  // namespace trovix
