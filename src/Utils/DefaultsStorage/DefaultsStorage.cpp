#include "Utils/DefaultsStorage/DefaultsStorage.h"

#include <algorithm>

namespace trovix {
namespace {

#define TROVIX_DEFAULTS_NAME(name, Name, Type, defaultValue, registration) #name,
constexpr std::array<std::string_view, DefaultsStorage::kKeyCount> kKeyNames = {
    TROVIX_ALL_DEFAULTS(TROVIX_DEFAULTS_NAME)};
#undef TROVIX_DEFAULTS_NAME

constexpr bool hasDistinctNames() {
    for (std::size_t i = 0; i < kKeyNames.size(); ++i) {
        for (std::size_t j = i + 1; j < kKeyNames.size(); ++j) {
            if (kKeyNames[i] == kKeyNames[j]) {
                return false;
            }
        }
    }
    return true;
}
static_assert(hasDistinctNames(), "every stored setting needs a key of its own");

constexpr bool kRegistered = true;
constexpr bool kNotRegistered = false;

}  // namespace

const std::array<DefaultsStorage::Keys, DefaultsStorage::kKeyCount>& DefaultsStorage::allKeys() {
    static const auto keys = [] {
        std::array<Keys, kKeyCount> all{};
        for (std::size_t i = 0; i < kKeyCount; ++i) {
            all[i] = static_cast<Keys>(i);
        }
        return all;
    }();
    return keys;
}

std::string DefaultsStorage::keyText(Keys key) {
    return std::string(kKeyPrefix) + std::string(kKeyNames[static_cast<std::size_t>(key)]);
}

// Every storage is built (and its default registered when the table says so) before the
// cleanup, so that the cleanup sees the registered defaults.
#define TROVIX_DEFAULTS_INIT(name, Name, Type, defaultValue, registration)                        \
    , name##_(Storage<Type>::make(domain_, keyText(Keys::name), Type(defaultValue), registration, \
                                  unusable_))
DefaultsStorage::DefaultsStorage(std::shared_ptr<IDefaultsDomain> domain,
                                 const RecordingDefaultValues& defaults)
    : domain_(std::move(domain)),
      unusable_(std::make_shared<UnusableValueReport>()) TROVIX_ALL_DEFAULTS(TROVIX_DEFAULTS_INIT) {
    removeObsoleteKeys();
}
#undef TROVIX_DEFAULTS_INIT

void DefaultsStorage::removeObsoleteKeys() {
    const auto isCurrentKey = [](const std::string& key) {
        return std::any_of(allKeys().begin(), allKeys().end(),
                           [&](Keys known) { return keyText(known) == key; });
    };
    for (const auto& [key, value] : domain_->dictionaryRepresentation()) {
        if (!isCurrentKey(key) && key.starts_with(kKeyPrefix)) {
            domain_->removeObject(key);
        }
    }
}

}  // namespace trovix
