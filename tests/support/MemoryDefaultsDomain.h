/*
 * Keeps a persistent and a registered layer of defaults in memory behind one mutex. Single writes
 * and removals change the persistent layer alone, while lookups go through both layers together.
 * The snapshots are copies made under the lock, so a test can examine them while other threads go
 * on writing.
 */
#pragma once

#include <atomic>
#include <mutex>

#include "Platform/Defaults/DefaultsLayers.h"
#include "Platform/Defaults/IDefaultsDomain.h"

namespace trovix::testing {

// A defaults store in memory that counts lookups, for tests of what reads the store when.
class MemoryDefaultsDomain final : public IDefaultsDomain {
public:
    std::optional<PlistValue> object(const std::string& key) const override {
        // Counted before the lock and for missing keys too; the atomic lets `reads()` do without
        // the mutex.
        ++reads_;
        std::lock_guard lock(mutex_);
        return layers_.lookup(key);
    }
    void setObject(const std::string& key, const PlistValue& value) override {
        std::lock_guard lock(mutex_);
        layers_.persistent.insert_or_assign(key, value);
    }
    void removeObject(const std::string& key) override {
        std::lock_guard lock(mutex_);
        // A default registered under the same key stays in its own layer.
        layers_.persistent.erase(key);
    }
    void registerDefaults(const PlistValue::Dictionary& defaults) override {
        std::lock_guard lock(mutex_);
        layers_.registerAll(defaults);
    }
    PlistValue::Dictionary dictionaryRepresentation() const override {
        std::lock_guard lock(mutex_);
        return layers_.merged();
    }

    PlistValue::Dictionary persistent() const {
        std::lock_guard lock(mutex_);
        return layers_.persistent;
    }
    PlistValue::Dictionary registered() const {
        std::lock_guard lock(mutex_);
        return layers_.registered;
    }
    int reads() const { return reads_; }

private:
    mutable std::mutex mutex_;
    DefaultsLayers layers_;
    mutable std::atomic<int> reads_{0};
};

}  // namespace trovix::testing
