#pragma once

#include <atomic>
#include <mutex>

#include "Platform/Defaults/IDefaultsDomain.h"

namespace trovix::testing {

// A defaults store in memory that counts lookups, for tests of what reads the store when.
class MemoryDefaultsDomain final : public IDefaultsDomain {
public:
    std::optional<PlistValue> object(const std::string& key) const override {
        ++reads_;
        std::lock_guard lock(mutex_);
        if (auto found = persistent_.find(key); found != persistent_.end()) {
            return found->second;
        }
        if (auto found = registered_.find(key); found != registered_.end()) {
            return found->second;
        }
        return std::nullopt;
    }
    void setObject(const std::string& key, const PlistValue& value) override {
        std::lock_guard lock(mutex_);
        persistent_.insert_or_assign(key, value);
    }
    void removeObject(const std::string& key) override {
        std::lock_guard lock(mutex_);
        persistent_.erase(key);
    }
    void registerDefaults(const PlistValue::Dictionary& defaults) override {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : defaults) {
            registered_.insert_or_assign(key, value);
        }
    }
    PlistValue::Dictionary dictionaryRepresentation() const override {
        std::lock_guard lock(mutex_);
        auto all = registered_;
        for (const auto& [key, value] : persistent_) {
            all.insert_or_assign(key, value);
        }
        return all;
    }

    PlistValue::Dictionary persistent() const {
        std::lock_guard lock(mutex_);
        return persistent_;
    }
    PlistValue::Dictionary registered() const {
        std::lock_guard lock(mutex_);
        return registered_;
    }
    int reads() const { return reads_; }

private:
    mutable std::mutex mutex_;
    PlistValue::Dictionary persistent_;
    PlistValue::Dictionary registered_;
    mutable std::atomic<int> reads_{0};
};

}  // namespace trovix::testing
