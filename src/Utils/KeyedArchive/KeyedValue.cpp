/*
 * Implements class lookup, equality and forgiving field reads for decoded values. The typed
 * readers all go through decodeObject(), then fall back to zero or false when the field's kind
 * does not fit.
 */
#include "Utils/KeyedArchive/KeyedValue.h"

namespace trovix {

// Matches the first class name exactly; asking a ["A", "NSObject"] object for "NSObject" gives
// nullptr.
const KeyedObject* KeyedValue::object(const std::string& className) const {
    const auto* object = as<Object>();
    if (object == nullptr || !*object || (*object)->className() != className) {
        return nullptr;
    }
    return object->get();
}

bool KeyedValue::operator==(const KeyedValue& other) const {
    const auto* mine = as<Object>();
    const auto* theirs = other.as<Object>();
    // The variant's own comparison would compare object addresses, so objects are compared by
    // content here. Two null pointers are equal.
    if (mine != nullptr && theirs != nullptr) {
        return *mine == *theirs || (*mine && *theirs && **mine == **theirs);
    }
    return storage_ == other.storage_;
}

const std::string& KeyedObject::className() const {
    // Static, so the returned reference stays valid.
    static const std::string kNone;
    return classes_.empty() ? kNone : classes_.front();
}

bool KeyedObject::decodeBool(const std::string& key) const {
    const auto* value = decodeObject(key);
    const bool* flag = value != nullptr ? value->as<bool>() : nullptr;
    return flag != nullptr && *flag;
}

// No conversion takes place: a stored 2.0 or true reads as 0.
std::int64_t KeyedObject::decodeInteger(const std::string& key) const {
    const auto* value = decodeObject(key);
    const std::int64_t* number = value != nullptr ? value->as<std::int64_t>() : nullptr;
    return number != nullptr ? *number : 0;
}

double KeyedObject::decodeDouble(const std::string& key) const {
    const auto* value = decodeObject(key);
    if (value == nullptr) {
        return 0;
    }
    if (const auto* real = value->as<double>()) {
        return *real;
    }
    // Whole numbers are accepted too, so a stored 30 reads as 30.0.
    if (const auto* integer = value->as<std::int64_t>()) {
        return static_cast<double>(*integer);
    }
    return 0;
}

// The pointer is valid only while this object lives.
const KeyedValue* KeyedObject::decodeObject(const std::string& key) const {
    const auto found = fields_.find(key);
    return found != fields_.end() ? &found->second : nullptr;
}

}  // namespace trovix
