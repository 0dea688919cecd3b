#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "Core/Logging/ILogWriter.h"
#include "Utils/DefaultsStorage/IRecordingSettingsDefaults.h"
#include "Utils/RecordingSettings/CachedSetting.h"
#include "Utils/RecordingSettings/IRecordingSettings.h"

namespace trovix {

// Caches each value after its first read and writes changes through to the defaults storage.
// Writes made to the storage directly after a value was read are not seen until restart.
class RecordingSettings final : public IRecordingSettings {
public:
    RecordingSettings(std::shared_ptr<IRecordingSettingsDefaults> defaults,
                      std::shared_ptr<ILogWriter> logger);

#define TROVIX_RECORDING_SETTING_DECLARATION(name, Name, Type, defaultValue, registration) \
    Type name() const override;                                                            \
    void set##Name(Type value) override;
    TROVIX_RECORDING_DEFAULTS(TROVIX_RECORDING_SETTING_DECLARATION)
#undef TROVIX_RECORDING_SETTING_DECLARATION

    VideoConfiguration videoConfiguration() const override;
    DisplayConfiguration displayConfiguration() const override;

private:
    // The stored value, or its default (with one warning) when no screen could have chosen it.
    // Values are loaded once, so each bad value is reported once.
    template <typename T>
    T checked(std::string_view key, T stored) const;

    std::shared_ptr<IRecordingSettingsDefaults> defaults_;
    std::shared_ptr<ILogWriter> logger_;
    mutable std::mutex loadMutex_;  // only first reads and writes take it
#define TROVIX_RECORDING_SETTING_MEMBER(name, Name, Type, defaultValue, registration) \
    CachedSetting<Type> name##_;
    TROVIX_RECORDING_DEFAULTS(TROVIX_RECORDING_SETTING_MEMBER)
#undef TROVIX_RECORDING_SETTING_MEMBER
};

}  // namespace trovix
