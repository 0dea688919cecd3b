#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Core/Environment/EnvironmentVariable.h"
#include "Core/Environment/InfoDictionary.h"
#include "Platform/Fatal/Fatal.h"

namespace trovix {

// One configuration value of the information dictionary, read and converted on every access.
// A key that is missing or does not convert falls back to `defaultValue`; without one, the
// program stops naming the key.
template <typename T>
struct Environment {
    std::string key;
    std::shared_ptr<const InfoDictionary> dictionary;
    std::optional<T> defaultValue;

    T value() const {
        if (dictionary) {
            if (const auto found = dictionary->find(key); found != dictionary->end()) {
                if (auto converted = EnvironmentVariable<T>::environmentValue(found->second)) {
                    return std::move(*converted);
                }
            }
        }
        if (defaultValue) {
            return *defaultValue;
        }
        fatal(key + " not set in plist for this environment");
    }
};

}  // namespace trovix
