#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "Platform/Defaults/IDefaultsDomain.h"
#include "Utils/DefaultsStorage/DefaultsCoding.h"

namespace trovix {

// Where a stored value that cannot be used (a damaged or hand-edited file, an ordinal out of
// range) is told, once per key; the key's default is answered in its place.
class UnusableValueReport {
public:
    void setHandler(std::function<void(const std::string& key)> handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    void tell(const std::string& key) {
        std::function<void(const std::string&)> handler;
        {
            std::lock_guard lock(mutex_);
            if (!handler_ || !told_.insert(key).second) {
                return;
            }
            handler = handler_;
        }
        handler(key);
    }

private:
    std::mutex mutex_;
    std::function<void(const std::string&)> handler_;
    std::set<std::string> told_;
};

// Typed access to one key of the defaults store, with the key's default.
template <typename T>
struct Storage {
    std::function<T()> getterBlock;
    std::function<void(const T&)> setterBlock;

    // `registerDefault`: when the key holds nothing now, the default is registered for it so
    // that lookups and listings of the store see it.
    static Storage make(const std::shared_ptr<IDefaultsDomain>& domain, std::string key,
                        T defaultValue, bool registerDefault,
                        std::shared_ptr<UnusableValueReport> report = nullptr) {
        if (registerDefault && !domain->object(key)) {
            if (auto encoded = DefaultsCoding<T>::encode(defaultValue)) {
                domain->registerDefaults({{key, *encoded}});
            }
        }
        Storage storage;
        storage.getterBlock = [domain, key, defaultValue, report]() -> T {
            if (const auto stored = domain->object(key)) {
                if (auto decoded = DefaultsCoding<T>::decode(*stored)) {
                    return std::move(*decoded);
                }
                if (report) {
                    report->tell(key);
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
