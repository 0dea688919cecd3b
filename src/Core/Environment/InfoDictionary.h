#pragma once

#include <filesystem>
#include <memory>

#include "Platform/PropertyList/PlistValue.h"

namespace trovix {

using InfoDictionary = PlistValue::Dictionary;

// The program's information dictionary, loaded once per process from the Info.plist beside the
// executable (thread-safe on first use) and shared by every reader.
// A program without one stops with "Plist file not found".
std::shared_ptr<const InfoDictionary> mainInfoDictionary();

// Loads a dictionary from `path`, stopping the program like above when it is missing or is
// not a dictionary.
std::shared_ptr<const InfoDictionary> loadInfoDictionaryOrStop(const std::filesystem::path& path);

}  // namespace trovix
