#pragma once

#include <QString>

#include "Core/Localization/StringTable.h"

namespace trovix {

// The screens' text for `key` from the main string table ("Not__found" for a missing key).
inline QString localized(const char* key) {
    return QString::fromStdString(StringTable::main()->localized(key));
}

}  // namespace trovix
