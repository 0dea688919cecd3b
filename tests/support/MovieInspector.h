#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace trovix::testing {

// What a movie file holds, read back with GStreamer's discoverer.
struct MovieInfo {
    bool playable = false;
    double duration = 0;  // seconds
    struct Video {
        std::string caps;
        int width = 0;
        int height = 0;
        double frameRate = 0;
    };
    struct Audio {
        std::string caps;
        int channels = 0;
        int sampleRate = 0;
    };
    std::vector<Video> videos;
    std::vector<Audio> audios;
};

MovieInfo inspectMovie(const std::filesystem::path& file);

}  // namespace trovix::testing
