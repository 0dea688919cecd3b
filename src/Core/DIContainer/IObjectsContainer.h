#pragma once

#include <memory>
#include <optional>
#include <typeindex>

namespace trovix {

// The registry of shared services, keyed by the identity of the requested type. The plain
// form of an interface and its optional form are two different keys.
class IObjectsContainer {
public:
    virtual ~IObjectsContainer() = default;

    // Stores `object` under T, replacing whatever was there.
    template <typename T>
    void registerObject(std::shared_ptr<T> object) {
        store(typeid(T), std::move(object));
    }
    // Stores `object` (absent allowed) under the optional form of T.
    template <typename T>
    void registerOptional(std::shared_ptr<T> object) {
        store(typeid(Optional<T>), std::move(object));
    }

    // The object stored under T. A missing (or empty) entry is a programming error and stops
    // the process.
    template <typename T>
    std::shared_ptr<T> resolve() const {
        auto entry = lookup(typeid(T));
        if (!entry || !*entry) {
            stopOnUnregistered();
        }
        return std::static_pointer_cast<T>(*entry);
    }
    // The object stored under the optional form of T; absent when there is none. An object
    // registered under the plain form is not found here.
    template <typename T>
    std::shared_ptr<T> resolveOptional() const {
        auto entry = lookup(typeid(Optional<T>));
        return entry ? std::static_pointer_cast<T>(*entry) : nullptr;
    }

protected:
    virtual void store(std::type_index key, std::shared_ptr<void> object) = 0;
    virtual std::optional<std::shared_ptr<void>> lookup(std::type_index key) const = 0;
    [[noreturn]] virtual void stopOnUnregistered() const = 0;

private:
    template <typename T>
    struct Optional {};
};

}  // namespace trovix
