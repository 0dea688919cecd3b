#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace trovix {

// Where a font asked for by name lives.
struct FontFile {
    std::filesystem::path path;
    int faceIndex = 0;
};

// Finds font files by family or PostScript name through fontconfig. The configuration is the
// system's plus the aliases shipped in Resources/fonts/fonts.conf (loaded once, on first use),
// so that "HelveticaNeue-Regular" and "Helvetica Neue" find Nimbus Sans.
class FontResolver {
public:
    // Extra configuration files to load on top of the system's; call before the first
    // resolve. By default the one beside the running program's resources is used.
    static void useConfiguration(const std::filesystem::path& aliasFile);

    // The file of the best match for `name`, or nothing when fontconfig finds no font at all.
    static std::optional<FontFile> resolve(const std::string& name);
};

}  // namespace trovix
