#pragma once

#include <optional>
#include <string>

#include "Platform/PropertyList/PlistValue.h"

namespace trovix {

// The per-user key-value defaults store: a persistent domain plus a volatile registration
// domain that supplies values for keys nothing was written to. Safe to use from any thread.
class IDefaultsDomain {
public:
    virtual ~IDefaultsDomain() = default;

    // The persistent value, else the registered one, else absent.
    virtual std::optional<PlistValue> object(const std::string& key) const = 0;
    virtual void setObject(const std::string& key, const PlistValue& value) = 0;
    virtual void removeObject(const std::string& key) = 0;
    // Adds to the registration domain; never persisted, never overrides a written value.
    virtual void registerDefaults(const PlistValue::Dictionary& defaults) = 0;
    // Every key of the persistent and the registration domain, persistent values winning.
    virtual PlistValue::Dictionary dictionaryRepresentation() const = 0;
    // Whether the last change reached lasting storage (false: it lives for this run only).
    virtual bool keepsChanges() const { return true; }
};

}  // namespace trovix
