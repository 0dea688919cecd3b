#include "Platform/Paths/DataLocations.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace trovix {
namespace {

constexpr const char* kAppFolder = "Trovix";

std::optional<std::filesystem::path> environmentPath(const char* name) {
    const char* value = std::getenv(name);
    // The XDG rules ignore empty and relative values.
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> userHome() {
    if (auto home = environmentPath("HOME")) {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return std::filesystem::path(entry->pw_dir);
    }
    return std::nullopt;
}

std::filesystem::path xdgDirectory(const char* variable, const char* homeRelative) {
    if (auto base = environmentPath(variable)) {
        return *base / kAppFolder;
    }
    if (auto home = userHome()) {
        return *home / homeRelative / kAppFolder;
    }
    return {};
}

}  // namespace

DataLocations DataLocations::underHome(const std::filesystem::path& home) {
    return DataLocations(home / "Documents", home / "Preferences", home / "Caches");
}

DataLocations DataLocations::resolve(const std::optional<std::filesystem::path>& homeOverride) {
    if (homeOverride && !homeOverride->empty()) {
        return underHome(*homeOverride);
    }
    if (const char* home = std::getenv("TROVIX_HOME"); home != nullptr && home[0] != '\0') {
        return underHome(home);
    }
    return DataLocations(xdgDirectory("XDG_DATA_HOME", ".local/share"),
                         xdgDirectory("XDG_CONFIG_HOME", ".config"),
                         xdgDirectory("XDG_CACHE_HOME", ".cache"));
}

bool DataLocations::ensureDirectory(const std::filesystem::path& directory) {
    if (directory.empty()) {
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    return std::filesystem::is_directory(directory, error);
}

bool DataLocations::canUseDocumentsFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return true;
    }
    const auto parent = folder.parent_path();
    struct stat top {};
    struct stat above {};
    // The top of a mounted file system lies on another device than the folder above it.
    return !parent.empty() && parent != parent.parent_path() && ::stat(parent.c_str(), &top) == 0 &&
           S_ISDIR(top.st_mode) && ::stat(parent.parent_path().c_str(), &above) == 0 &&
           top.st_dev != above.st_dev;
}

std::optional<std::filesystem::path> homeOverrideFromArguments(int argc, const char* const* argv) {
    constexpr std::string_view kOption = "--home";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == kOption && i + 1 < argc) {
            return std::filesystem::path(argv[i + 1]);
        }
        if (argument.starts_with(kOption) && argument.size() > kOption.size() &&
            argument[kOption.size()] == '=') {
            return std::filesystem::path(argument.substr(kOption.size() + 1));
        }
    }
    return std::nullopt;
}

}  // namespace trovix
