#pragma once

#include <chrono>

#include "Platform/Media/IMovieDurationReader.h"

namespace trovix {

// Reads a movie's duration with GStreamer's discoverer. A damaged, empty or foreign file, or
// one whose inspection takes longer than the timeout, measures 0.
class GstMovieDurationReader final : public IMovieDurationReader {
public:
    explicit GstMovieDurationReader(std::chrono::seconds timeout = std::chrono::seconds(10));

    double durationSeconds(const std::filesystem::path& file) const override;

private:
    std::chrono::seconds timeout_;
};

}  // namespace trovix
