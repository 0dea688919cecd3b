#pragma once

#include <optional>
#include <string>

#include "Platform/PropertyList/PlistValue.h"

namespace trovix {

// The layers of a defaults store, first match wins: values given for this run only
// (arguments, e.g. a command-line option; never persisted), what was written (persistent),
// what was registered (volatile defaults). Not thread-safe: stores guard it with their own lock.
struct DefaultsLayers {
    PlistValue::Dictionary arguments;
    PlistValue::Dictionary persistent;
    PlistValue::Dictionary registered;

    std::optional<PlistValue> lookup(const std::string& key) const {
        if (auto found = arguments.find(key); found != arguments.end()) {
            return found->second;
        }
        if (auto found = persistent.find(key); found != persistent.end()) {
            return found->second;
        }
        if (auto found = registered.find(key); found != registered.end()) {
            return found->second;
        }
        return std::nullopt;
    }

    void registerAll(const PlistValue::Dictionary& defaults) {
        for (const auto& [key, value] : defaults) {
            registered.insert_or_assign(key, value);
        }
    }

    PlistValue::Dictionary merged() const {
        PlistValue::Dictionary all = registered;
        for (const auto& [key, value] : persistent) {
            all.insert_or_assign(key, value);
        }
        for (const auto& [key, value] : arguments) {
            all.insert_or_assign(key, value);
        }
        return all;
    }
};

}  // namespace trovix
