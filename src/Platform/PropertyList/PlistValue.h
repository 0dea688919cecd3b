#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trovix {

// One value of a property list, as read from or written to a plist file. Integers are signed
// 64-bit as the defaults store encodes them; dates are seconds since 2001-01-01 00:00:00 UTC;
// a UID is the reference type of keyed archives.
class PlistValue {
public:
    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;
    struct Date {
        double secondsSinceReferenceDate = 0;
        bool operator==(const Date&) const = default;
    };
    struct Uid {
        std::uint64_t index = 0;
        bool operator==(const Uid&) const = default;
    };

    PlistValue() : storage_(Dictionary{}) {}
    PlistValue(bool value) : storage_(value) {}
    PlistValue(std::int64_t value) : storage_(value) {}
    PlistValue(int value) : storage_(static_cast<std::int64_t>(value)) {}
    PlistValue(double value) : storage_(value) {}
    PlistValue(std::string value) : storage_(std::move(value)) {}
    PlistValue(const char* value) : storage_(std::string(value)) {}
    PlistValue(Data value) : storage_(std::move(value)) {}
    PlistValue(Date value) : storage_(value) {}
    PlistValue(Uid value) : storage_(value) {}
    PlistValue(Array value) : storage_(std::move(value)) {}
    PlistValue(Dictionary value) : storage_(std::move(value)) {}

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(storage_);
    }
    // The value when it has type T, else nullptr.
    template <typename T>
    const T* as() const {
        return std::get_if<T>(&storage_);
    }
    template <typename T>
    T* as() {
        return std::get_if<T>(&storage_);
    }

    bool operator==(const PlistValue& other) const { return storage_ == other.storage_; }

private:
    std::variant<bool, std::int64_t, double, std::string, Data, Date, Uid, Array, Dictionary>
        storage_;
};

}  // namespace trovix
