#pragma once

#include <filesystem>
#include <string>

namespace trovix {

// A JPEG of a movie's first picture, `width` pixels wide with its proportions kept; empty
// (with `error` set) when the movie cannot be read. Blocks the calling thread while it decodes.
std::string movieThumbnailJpeg(const std::filesystem::path& movie, int width, std::string& error);

}  // namespace trovix
