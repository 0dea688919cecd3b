/*
 * Reads a property list into an immutable dictionary behind a shared pointer, and keeps the main
 * one in a function-local static so that later calls skip the disk.
 */
#include "Core/Environment/InfoDictionary.h"

#include "Platform/Bundle/MainBundle.h"
#include "Platform/Fatal/Fatal.h"

namespace trovix {

std::shared_ptr<const InfoDictionary> loadInfoDictionaryOrStop(const std::filesystem::path& path) {
    auto dictionary = MainBundle::readInfoDictionary(path);
    if (!dictionary) {
        fatal("Plist file not found");
    }
    // The parsed dictionary is moved into the shared object.
    return std::make_shared<const InfoDictionary>(std::move(*dictionary));
}

std::shared_ptr<const InfoDictionary> mainInfoDictionary() {
    static const std::shared_ptr<const InfoDictionary> shared =
        loadInfoDictionaryOrStop(MainBundle::infoPlistPath());
    return shared;
}

}  // namespace trovix
