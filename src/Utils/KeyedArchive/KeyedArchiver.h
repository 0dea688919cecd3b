#pragma once

#include <string>

#include "Platform/PropertyList/PlistValue.h"
#include "Utils/KeyedArchive/KeyedValue.h"

namespace trovix {

// Writes a keyed archive in the NSKeyedArchiver layout: a binary plist with "$archiver",
// "$version", "$top" (the named root objects) and "$objects" (every object once, "$null"
// first), objects referring to each other by UID and naming their class through "$class".
class KeyedArchiver {
public:
    static PlistValue::Data archive(const KeyedValue::Dictionary& top);
};

}  // namespace trovix
