#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace trovix {

// Where Trovix keeps its data. By default the documents directory is $XDG_DATA_HOME/Trovix
// (~/.local/share/Trovix) and settings live in $XDG_CONFIG_HOME/Trovix (~/.config/Trovix).
// A home override (the --home option, else TROVIX_HOME) puts everything under one folder:
// HOME/Documents and HOME/Preferences. Tests and benchmarks always use an override.
class DataLocations {
public:
    // Resolves the locations from an explicit override (the command line's --home), the
    // process environment and the user's home directory, in that order of precedence.
    static DataLocations resolve(const std::optional<std::filesystem::path>& homeOverride = {});

    // Directly under one home folder, for tests and tools.
    static DataLocations underHome(const std::filesystem::path& home);

    // The documents directory: segments, saved videos, kept moments. Empty when no home
    // directory could be found at all.
    const std::filesystem::path& documentsDirectory() const { return documents_; }
    // The log file and the analytics log: the internal documents directory, which stays where
    // it is when the videos go to a memory card.
    const std::filesystem::path& logDirectory() const { return internalDocuments_; }
    bool documentsMoved() const { return documents_ != internalDocuments_; }
    // The same locations with the videos in `documents` (a memory card's folder).
    DataLocations withDocuments(std::filesystem::path documents) const {
        DataLocations moved = *this;
        moved.documents_ = std::move(documents);
        return moved;
    }
    // Whether a documents folder on a drive can be used now: it is there, or it can be made
    // at the top of a mounted drive. A folder under a mount point with nothing mounted on it
    // cannot: it would be made on the disk below, where the driver did not ask.
    static bool canUseDocumentsFolder(const std::filesystem::path& folder);
    const std::filesystem::path& settingsDirectory() const { return settings_; }
    // What can be made again from the rest (pictures of segments); deleting it loses nothing.
    const std::filesystem::path& cachesDirectory() const { return caches_; }

    // Creates a directory (and its parents) if it is missing. False when it cannot exist.
    static bool ensureDirectory(const std::filesystem::path& directory);

private:
    DataLocations(std::filesystem::path documents, std::filesystem::path settings,
                  std::filesystem::path caches)
        : documents_(documents),
          internalDocuments_(std::move(documents)),
          settings_(std::move(settings)),
          caches_(std::move(caches)) {}

    std::filesystem::path documents_;
    std::filesystem::path internalDocuments_;
    std::filesystem::path settings_;
    std::filesystem::path caches_;
};

// Reads `--home DIR` or `--home=DIR` from a command line; absent when not given.
std::optional<std::filesystem::path> homeOverrideFromArguments(int argc, const char* const* argv);

}  // namespace trovix
