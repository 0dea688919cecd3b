#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Dispatch/IMainQueue.h"
#include "Platform/Media/IAssetWriter.h"
#include "Services/DeviceConfig/IDeviceConfig.h"
#include "Services/VideoWriter/IVideoWriter.h"

namespace trovix {

// Turns composed frames and captured audio into QuickTime segments. Video presentation times
// are the host media clock at the moment each frame is appended, on the same clock as the
// segment's start; audio keeps its capture times. A time-lapse segment's frames are timed one
// frame period after another instead, so that it plays at the normal rate. Frames kept from
// before they could be written (`startFrom`, `writeVideoCaptured`) keep their capture times.
class VideoWriter final : public IVideoWriter, public std::enable_shared_from_this<VideoWriter> {
public:
    using HostClock = std::function<double()>;

    VideoWriter(std::shared_ptr<ILogWriter> logger,
                std::shared_ptr<const IDeviceConfig> deviceConfig,
                std::shared_ptr<IAssetWriterFactory> writers, std::shared_ptr<IMainQueue> mainQueue,
                HostClock hostClock = {});

    bool isRecording() const override { return isRecording_.load(); }
    bool hasFailed() const override;
    bool start(const std::filesystem::path& fileURL, const VideoConfiguration& config) override;
    bool startFrom(const std::filesystem::path& fileURL, const VideoConfiguration& config,
                   double firstCapture) override;
    void writeVideo(const std::shared_ptr<const ITexture>& texture) override;
    void writeVideoCaptured(const std::shared_ptr<const ITexture>& texture,
                            double captureTime) override;
    void writeAudio(const SampleBuffer& sampleBuffer) override;
    void stop(Completion completion) override;

    // The settings a configuration asks of the movie writer.
    static AssetVideoSettings videoSettings(const VideoConfiguration& config, VideoCodec codec);
    static AssetAudioSettings audioSettings();

private:
    // Segments finish in the background and one may outlast the next (a long one still
    // draining while a short one after it is done). Completions reach the main queue in the
    // order the segments were stopped, so that the last one means every segment is finished.
    struct Finishing {
        std::uint64_t sequence = 0;
        bool done = false;
        IMainQueue::Task deliver;
    };
    void finished(std::uint64_t sequence, IMainQueue::Task deliver);

    // One segment's writer and the clock of its frames.
    struct Session {
        std::shared_ptr<IAssetWriter> writer;
        double start = 0;
        double framePeriod = 0;  // a time-lapse's; 0: frames take the host clock's time
        std::atomic<std::uint64_t> framesTimed{0};
        // The longest a frame or a block of sound was held up handing it to the writer
        // (seconds): the time the compositor's thread or the recording queue stood still.
        std::atomic<double> longestVideoCall{0};
        std::atomic<double> longestAudioCall{0};
    };
    static void keepLongest(std::atomic<double>& longest, double seconds);
    bool open(const std::filesystem::path& fileURL, const VideoConfiguration& config,
              std::optional<double> firstCapture);
    void write(const std::shared_ptr<const ITexture>& texture, std::optional<double> captureTime);
    double frameTime(Session& session, std::optional<double> captureTime) const;

    std::shared_ptr<ILogWriter> logger_;
    std::shared_ptr<const IDeviceConfig> deviceConfig_;
    std::shared_ptr<IAssetWriterFactory> writers_;
    std::shared_ptr<IMainQueue> mainQueue_;
    HostClock hostClock_;
    // Read on the frame and audio threads while the main thread replaces them.
    std::atomic<std::shared_ptr<Session>> session_;
    std::atomic<bool> isRecording_{false};
    std::mutex finishingMutex_;
    std::deque<Finishing> finishing_;  // guarded by finishingMutex_, in stopping order
    std::uint64_t nextSequence_ = 0;   // guarded by finishingMutex_
};

}  // namespace trovix
