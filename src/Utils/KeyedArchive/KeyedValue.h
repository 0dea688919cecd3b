#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace trovix {

class KeyedObject;

// One value of a keyed archive's object graph: nil, a number or boolean, a string, data, an
// array, a string-keyed dictionary, or an object of an archived class.
class KeyedValue {
public:
    struct Null {
        bool operator==(const Null&) const = default;
    };
    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<KeyedValue>;
    using Dictionary = std::map<std::string, KeyedValue>;
    using Object = std::shared_ptr<const KeyedObject>;

    KeyedValue() : storage_(Null{}) {}
    KeyedValue(bool value) : storage_(value) {}
    KeyedValue(std::int64_t value) : storage_(value) {}
    KeyedValue(int value) : storage_(static_cast<std::int64_t>(value)) {}
    KeyedValue(double value) : storage_(value) {}
    KeyedValue(std::string value) : storage_(std::move(value)) {}
    KeyedValue(const char* value) : storage_(std::string(value)) {}
    KeyedValue(Data value) : storage_(std::move(value)) {}
    KeyedValue(Array value) : storage_(std::move(value)) {}
    KeyedValue(Dictionary value) : storage_(std::move(value)) {}
    KeyedValue(Object value) : storage_(std::move(value)) {}

    template <typename T>
    const T* as() const {
        return std::get_if<T>(&storage_);
    }
    bool isNull() const { return std::holds_alternative<Null>(storage_); }
    // The object when this is one of class `className`, else nullptr.
    const KeyedObject* object(const std::string& className) const;

    // Whether the value travels inline in an object's fields (numbers and booleans do).
    bool isPrimitive() const {
        return std::holds_alternative<bool>(storage_) ||
               std::holds_alternative<std::int64_t>(storage_) ||
               std::holds_alternative<double>(storage_);
    }

    bool operator==(const KeyedValue& other) const;

private:
    std::variant<Null, bool, std::int64_t, double, std::string, Data, Array, Dictionary, Object>
        storage_;
};

// An archived object: its class chain (most derived first, e.g. ["PelluxSettings",
// "NSObject"]) and its keyed fields.
class KeyedObject {
public:
    KeyedObject(std::vector<std::string> classes, KeyedValue::Dictionary fields)
        : classes_(std::move(classes)), fields_(std::move(fields)) {}

    const std::string& className() const;
    const std::vector<std::string>& classes() const { return classes_; }
    const KeyedValue::Dictionary& fields() const { return fields_; }

    // Keyed decoding: a missing field (or one of another kind) decodes as false, 0 or 0.0.
    bool decodeBool(const std::string& key) const;
    std::int64_t decodeInteger(const std::string& key) const;
    double decodeDouble(const std::string& key) const;
    // nullptr when missing.
    const KeyedValue* decodeObject(const std::string& key) const;

    bool operator==(const KeyedObject&) const = default;

private:
    std::vector<std::string> classes_;
    KeyedValue::Dictionary fields_;
};

}  // namespace trovix
