#pragma once

#include <filesystem>
#include <optional>

#include "Platform/PropertyList/PlistValue.h"

namespace trovix {

// The program's own files: the folder of the running executable and the information
// dictionary (Info.plist) that the build generates beside it.
class MainBundle {
public:
    static std::filesystem::path executableDirectory();
    static std::filesystem::path infoPlistPath();
    // Resources installed beside the executable (string table, font atlas, ...).
    static std::filesystem::path resourcesDirectory();

    // The dictionary read from `path`; absent when the file is missing, unreadable, damaged,
    // or not a dictionary at its top.
    static std::optional<PlistValue::Dictionary> readInfoDictionary(
        const std::filesystem::path& path);
};

}  // namespace trovix
