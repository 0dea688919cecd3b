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

// Encodes `frames` frames at 10 fps of a 160×120 test picture into a QuickTime file; false
// when GStreamer could not.
bool makeTestMovie(const std::filesystem::path& file, int frames);

// Runs a GStreamer pipeline that ends in "filesink name=sink" into `file`, to its end; false
// when it could not be built or failed.
bool encodeMovie(const std::filesystem::path& file, const std::string& description);

// Encodes `frames` frames of a test picture (videotestsrc's `pattern` and its properties; the
// moving bars by default) at `width`×`height` and 30 fps through `encodeAndMux` (e.g.
// "jpegenc ! avimux"); false when GStreamer could not.
bool makeCameraMovie(const std::filesystem::path& file, int frames, int width, int height,
                     const std::string& encodeAndMux,
                     const std::string& pattern = "smpte horizontal-speed=4");

}  // namespace trovix::testing
