#pragma once

#include <filesystem>

namespace trovix {

// The playing time of a movie file, in seconds; 0 for anything that is not a playable movie
// with a picture.
class IMovieDurationReader {
public:
    virtual ~IMovieDurationReader() = default;
    virtual double durationSeconds(const std::filesystem::path& file) const = 0;
};

}  // namespace trovix
