// Pushes 300 composed BGRA frames at 720p and at 1080p through the movie writer as fast as it
// takes them and prints encode frames per second and CPU seconds used.
//   build/bin/bench-video-writer [frames]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Platform/Dispatch/ManualMainQueue.h"
#include "Platform/Graphics/BgraImage.h"
#include "Platform/Media/GstAssetWriter.h"
#include "Services/DeviceConfig/DeviceConfig.h"
#include "Services/VideoWriter/VideoWriter.h"

namespace {

class SilentLog final : public trovix::ILogWriter {
public:
    void log(trovix::LogLevel, std::string_view, std::string_view, std::string_view, int) override {
    }
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace trovix;
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    const auto folder = std::filesystem::temp_directory_path() / "trovix-bench-writer";
    std::filesystem::create_directories(folder);
    auto logger = std::make_shared<SilentLog>();
    auto mainQueue = std::make_shared<ManualMainQueue>();
    double clock = 0;
    auto writer = std::make_shared<VideoWriter>(logger, std::make_shared<DeviceConfig>("", false),
                                                std::make_shared<GstAssetWriterFactory>(logger),
                                                mainQueue, [&clock] { return clock; });
    std::printf("encoder: %s\n", GstAssetWriterFactory::encoderFor(VideoCodec::h264).c_str());
    for (const auto resolution : {VideoResolution::_720p, VideoResolution::_1080p}) {
        const auto size = frameSize(resolution);
        VideoConfiguration config;
        config.resolution = resolution;
        config.compression = VideoCompression::high;
        config.frameRate = 30;
        config.isAudioEnabled = false;
        const auto file = folder / ("bench-" + std::to_string(size.height) + ".mov");
        std::filesystem::remove(file);
        // A moving gradient, so the encoder has real work in every frame.
        const auto image = std::make_shared<BgraImage>(size.width, size.height);
        const double cpuBefore = cpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        writer->start(file, config);
        for (int frame = 0; frame < frames; ++frame) {
            for (int y = 0; y < size.height; ++y) {
                std::uint8_t* row = image->data() + static_cast<std::size_t>(y) * size.width * 4;
                for (int x = 0; x < size.width; ++x) {
                    row[x * 4 + 0] = static_cast<std::uint8_t>(x + frame * 3);
                    row[x * 4 + 1] = static_cast<std::uint8_t>(y + frame);
                    row[x * 4 + 2] = static_cast<std::uint8_t>((x ^ y) + frame * 2);
                    row[x * 4 + 3] = 255;
                }
            }
            writer->writeVideo(image);
            clock += 1.0 / 30;
        }
        bool finished = false;
        writer->stop([&](const std::filesystem::path&) { finished = true; });
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            mainQueue->drain();
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const double cpu = cpuSeconds() - cpuBefore;
        std::printf(
            "%dp: %d frames in %.2f s = %.1f fps, %.2f CPU s (%.1f ms CPU per frame), %.0f KiB\n",
            size.height, frames, wall, frames / wall, cpu, cpu * 1000 / frames,
            static_cast<double>(std::filesystem::file_size(file)) / 1024);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
