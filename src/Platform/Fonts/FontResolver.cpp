#include "Platform/Fonts/FontResolver.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <iostream>
#include <mutex>

#include "Platform/Bundle/MainBundle.h"

namespace trovix {
namespace {

std::mutex configMutex;
std::optional<std::filesystem::path> chosenAliasFile;
FcConfig* loadedConfig = nullptr;

FcConfig* configuration() {
    if (loadedConfig) {
        return loadedConfig;
    }
    loadedConfig = FcInitLoadConfigAndFonts();
    if (!loadedConfig) {
        return nullptr;
    }
    // Kept for the process's life; handed back at exit so that fontconfig's caches do not
    // show up as leaks under the sanitizers.
    std::atexit([] {
        FcConfigDestroy(loadedConfig);
        loadedConfig = nullptr;
        FcFini();
    });
    const std::filesystem::path aliases =
        chosenAliasFile.value_or(MainBundle::resourcesDirectory() / "fonts" / "fonts.conf");
    std::error_code error;
    if (std::filesystem::exists(aliases, error)) {
        if (!FcConfigParseAndLoad(loadedConfig, reinterpret_cast<const FcChar8*>(aliases.c_str()),
                                  FcTrue)) {
            std::cerr << "Could not load font aliases from " << aliases << std::endl;
        }
    }
    return loadedConfig;
}

}  // namespace

void FontResolver::useConfiguration(const std::filesystem::path& aliasFile) {
    std::lock_guard lock(configMutex);
    // fontconfig reads a relative name against its own configuration folder.
    chosenAliasFile = std::filesystem::absolute(aliasFile);
}

std::optional<FontFile> FontResolver::resolve(const std::string& name) {
    std::lock_guard lock(configMutex);
    FcConfig* config = configuration();
    if (!config) {
        return std::nullopt;
    }
    // The name goes in as a family, not through FcNameParse, which would read the part after
    // the hyphen of a PostScript name as a size.
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) {
        return std::nullopt;
    }
    std::optional<FontFile> found;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        found = FontFile{reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(match);
    return found;
}

}  // namespace trovix
