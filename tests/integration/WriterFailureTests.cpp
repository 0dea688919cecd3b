// A segment whose file cannot grow (a full card) ends cleanly: the error is logged, frames are
// no longer waited for, and the stop completion still runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "Platform/Dispatch/ManualMainQueue.h"
#include "Platform/Graphics/BgraImage.h"
#include "Platform/Media/GstAssetWriter.h"
#include "RecordingLogWriter.h"
#include "Services/DeviceConfig/DeviceConfig.h"
#include "Services/VideoWriter/VideoWriter.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

TEST(WriterFailureTest, FullStorageEndsTheSegmentCleanly) {
    testing::TemporaryDirectory home;
    // Files of this process may not grow past 64 KiB: writing fails like on a full card.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    auto logger = std::make_shared<testing::RecordingLogWriter>();
    auto mainQueue = std::make_shared<ManualMainQueue>();
    double now = 0;
    auto writer = std::make_shared<VideoWriter>(logger, std::make_shared<DeviceConfig>("", false),
                                                std::make_shared<GstAssetWriterFactory>(logger),
                                                mainQueue, [&now] { return now; });
    VideoConfiguration config;
    config.resolution = VideoResolution::_480p;
    config.compression = VideoCompression::high;
    config.frameRate = 30;
    config.isAudioEnabled = false;
    const auto file = home.path() / "full.mov";
    ASSERT_TRUE(writer->start(file, config));
    const auto image = std::make_shared<BgraImage>(640, 480);
    for (int frame = 0; frame < 150; ++frame) {  // far more than 64 KiB of video
        for (std::size_t p = 0; p < 640u * 480u; ++p) {
            image->data()[p * 4] = static_cast<std::uint8_t>(p * 7 + frame * 13);
            image->data()[p * 4 + 1] = static_cast<std::uint8_t>(p / 640 + frame);
        }
        writer->writeVideo(image);  // must never block for good once the writer failed
        now += 1.0 / 30;
    }
    bool completed = false;
    writer->stop([&](const std::filesystem::path&) { completed = true; });
    for (int i = 0; i < 400 && !completed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        mainQueue->drain();
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_TRUE(completed) << "the stop completion runs after a failure too";
    EXPECT_TRUE(std::filesystem::exists(file));
    bool failureLogged = false;
    for (const auto& line : logger->lines()) {
        failureLogged = failureLogged || (line.level == LogLevel::error &&
                                          line.message.rfind("Writing full.mov failed", 0) == 0);
    }
    EXPECT_TRUE(failureLogged);
}

}  // namespace
}  // namespace trovix
