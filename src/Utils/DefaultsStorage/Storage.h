#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/Defaults/IDefaultsDomain.h"
#include "Utils/DefaultsStorage/DefaultsCoding.h"

namespace trovix {

// Typed access to one key of the defaults store, with the key's default.
template <typename T>
struct Storage {
    std::function<T()> getterBlock;
    std::function<void(const T&)> setterBlock;

    // `registerDefault`: when the key holds nothing now, the default is registered for it so
    // that lookups and listings of the store see it.
    static Storage make(const std::shared_ptr<IDefaultsDomain>& domain, std::string key,
                        T defaultValue, bool registerDefault) {
        if (registerDefault && !domain->object(key)) {
            if (auto encoded = DefaultsCoding<T>::encode(defaultValue)) {
                domain->registerDefaults({{key, *encoded}});
            }
        }
        Storage storage;
        storage.getterBlock = [domain, key, defaultValue]() -> T {
            if (const auto stored = domain->object(key)) {
                if (auto decoded = DefaultsCoding<T>::decode(*stored)) {
                    return std::move(*decoded);
                }
            }
            return defaultValue;
        };
        storage.setterBlock = [domain, key](const T& value) {
            if (auto encoded = DefaultsCoding<T>::encode(value)) {
                domain->setObject(key, *encoded);
            } else {
                domain->removeObject(key);
            }
        };
        return storage;
    }
};

}  // namespace trovix
