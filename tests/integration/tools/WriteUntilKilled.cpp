// Test helper: records a 480p segment in real time through the movie writer until it is
// killed, printing the presentation time of every frame it has handed over. With "grow" after
// the file, the file is given its room by growing it, as on a card without fallocate.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "Platform/Clock/MediaClock.h"
#include "Platform/Dispatch/ManualMainQueue.h"
#include "Platform/Graphics/BgraImage.h"
#include "Platform/Media/GstAssetWriter.h"
#include "Services/DeviceConfig/DeviceConfig.h"
#include "Services/VideoWriter/VideoWriter.h"

namespace {

// Discards each message, so logging adds nothing to the times on standard output.
class SilentLog final : public trovix::ILogWriter {
public:
    void log(trovix::LogLevel, std::string_view, std::string_view, std::string_view, int) override {
    }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace trovix;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [grow]\n", argv[0]);
        return 2;
    }
    const bool grow = argc > 2 && std::string(argv[2]) == "grow";
    auto logger = std::make_shared<SilentLog>();
    auto writer = std::make_shared<VideoWriter>(
        logger, std::make_shared<DeviceConfig>("", false),
        std::make_shared<GstAssetWriterFactory>(logger, GstAssetWriterFactory::Registry{},
                                                GstAssetWriterFactory::FileSettings{grow, grow}),
        std::make_shared<ManualMainQueue>());
    VideoConfiguration config;
    config.resolution = VideoResolution::_480p;
    config.frameRate = 15;
    config.segmentLength = 60;
    config.isAudioEnabled = true;
    if (!writer->start(argv[1], config)) {
        return 1;
    }
    const double start = MediaClock::now();
    const auto image = std::make_shared<BgraImage>(640, 480);
    double audioClock = start;
    for (int frame = 0;; ++frame) {
        const double due = start + frame / 15.0;
        while (MediaClock::now() < due) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (std::size_t p = 0; p < 640u * 480u; ++p) {
            image->data()[p * 4] = static_cast<std::uint8_t>(frame * 4 + p);
            image->data()[p * 4 + 3] = 255;
        }
        writer->writeVideo(image);
        while (audioClock < MediaClock::now()) {
            std::vector<std::int16_t> tone(1024);
            for (std::size_t s = 0; s < tone.size(); ++s) {
                tone[s] = static_cast<std::int16_t>(6000 * std::sin(static_cast<double>(s) * 0.05));
            }
            writer->writeAudio(*SampleBuffer::audioOwning(std::move(tone), 1, 44100, audioClock));
            audioClock += 1024.0 / 44100;
        }
        std::printf("%f\n", MediaClock::now() - start);
        std::fflush(stdout);
    }
}
