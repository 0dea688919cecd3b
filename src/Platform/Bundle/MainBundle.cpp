/*
 * Locates the program's files relative to the running executable, not the working directory, and
 * reads the information dictionary.
 */
#include "Platform/Bundle/MainBundle.h"

#include <system_error>

#include "Platform/PropertyList/PlistCodec.h"

namespace trovix {

std::filesystem::path MainBundle::executableDirectory() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without a readable /proc the working directory stands in; if that fails too, the path is
    // empty and the results become relative.
    if (error) {
        return std::filesystem::current_path(error);
    }
    return executable.parent_path();
}

std::filesystem::path MainBundle::infoPlistPath() {
    return executableDirectory() / "Info.plist";
}

std::filesystem::path MainBundle::resourcesDirectory() {
    return executableDirectory() / "Resources";
}

std::optional<PlistValue::Dictionary> MainBundle::readInfoDictionary(
    const std::filesystem::path& path) {
    auto root = PlistCodec::readFile(path);
    if (!root) {
        return std::nullopt;
    }
    if (auto* dictionary = root->as<PlistValue::Dictionary>()) {
        // Moves the dictionary out of the local root, which is discarded anyway.
        return std::move(*dictionary);
    }
    return std::nullopt;
}

}  // namespace trovix
