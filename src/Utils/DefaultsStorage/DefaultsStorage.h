#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Defaults/IDefaultsDomain.h"
#include "Utils/DefaultsStorage/IDefaultsStorage.h"
#include "Utils/DefaultsStorage/Storage.h"
#include "Utils/Settings/RecordingDefaultValues.h"

namespace trovix {

// The only persistent store of settings and user flags. Every value lives in the defaults
// store under "quillmoor.Trovix." + its key name; reads go to the store each time (no cache
// here) and answer the key's default when nothing usable is stored. Creating it registers the
// recording defaults and removes obsolete keys of our prefix.
class DefaultsStorage final : public IDefaultsStorage {
public:
#define TROVIX_DEFAULTS_KEY_CASE(name, Name, Type, defaultValue, registration) name,
    enum class Keys { TROVIX_ALL_DEFAULTS(TROVIX_DEFAULTS_KEY_CASE) };
#undef TROVIX_DEFAULTS_KEY_CASE
#define TROVIX_DEFAULTS_COUNT_ROW(name, Name, Type, defaultValue, registration) +1
    static constexpr std::size_t kKeyCount = 0 TROVIX_ALL_DEFAULTS(TROVIX_DEFAULTS_COUNT_ROW);
#undef TROVIX_DEFAULTS_COUNT_ROW
    static constexpr std::string_view kKeyPrefix = "quillmoor.Trovix.";

    static const std::array<Keys, kKeyCount>& allKeys();
    // The prefix followed by the case's name as written in the table.
    static std::string keyText(Keys key);

    DefaultsStorage(std::shared_ptr<IDefaultsDomain> domain,
                    const RecordingDefaultValues& defaults);

#define TROVIX_DEFAULTS_OVERRIDES(name, Name, Type, defaultValue, registration) \
    Type name() const override {                                                \
        return name##_.getterBlock();                                           \
    }                                                                           \
    void set##Name(Type value) override {                                       \
        name##_.setterBlock(value);                                             \
    }
    TROVIX_ALL_DEFAULTS(TROVIX_DEFAULTS_OVERRIDES)
#undef TROVIX_DEFAULTS_OVERRIDES

    // Told once per key of a stored value that cannot be used (its default is read instead).
    void setUnusableValueHandler(std::function<void(const std::string& key)> handler) {
        unusable_->setHandler(std::move(handler));
    }

private:
    void removeObsoleteKeys();

    std::shared_ptr<IDefaultsDomain> domain_;
    std::shared_ptr<UnusableValueReport> unusable_;
#define TROVIX_DEFAULTS_MEMBER(name, Name, Type, defaultValue, registration) Storage<Type> name##_;
    TROVIX_ALL_DEFAULTS(TROVIX_DEFAULTS_MEMBER)
#undef TROVIX_DEFAULTS_MEMBER
};

}  // namespace trovix
