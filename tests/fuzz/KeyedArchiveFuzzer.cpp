// libFuzzer target: the keyed-archive reader must survive any input (no crash, no hang, no
// sanitizer report), including what the settings migration does with the result.
#include <cstddef>
#include <cstdint>

#include "Utils/KeyedArchive/KeyedUnarchiver.h"
#include "Utils/SettingsMigration/PelluxSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto top = trovix::KeyedUnarchiver::decodeTop({data, size});
    if (!top) {
        return 0;
    }
    for (const auto& [key, value] : *top) {
        if (const auto* dictionary = value.as<trovix::KeyedValue::Dictionary>()) {
            for (const auto& [entryKey, entry] : *dictionary) {
                (void)trovix::PelluxSettings::decode(entry);
            }
        }
        (void)trovix::PelluxSettings::decode(value);
    }
    return 0;
}
