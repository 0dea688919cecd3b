#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>

#include "Render/IRender.h"
#include "Services/Video Writer/IVideoWriter.h"
#include "Utils/RecordingSettings/IRecordingSettings.h"

namespace trovix {

// What the status line reports.
struct RecordingCounters {
    std::atomic<std::uint64_t> captured = 0;  // frames the camera delivered
    std::atomic<std::uint64_t> composed = 0;  // frames the compositor finished
    std::atomic<std::uint64_t> written = 0;   // frames handed to the writer
    std::atomic<std::uint64_t> segments = 0;  // segments started
    std::mutex fileMutex;
    std::filesystem::path currentFile;
};

// Counts the frames the compositor finished.
class CountingRender final : public IRender {
public:
    CountingRender(std::shared_ptr<IRender> inner, std::shared_ptr<RecordingCounters> counters)
        : inner_(std::move(inner)), counters_(std::move(counters)) {}

    void updateLocation(const std::optional<Location>& location) override {
        inner_->updateLocation(location);
    }
    void render(const std::vector<PlaneTexture>& textures, const DisplayConfiguration& display,
                Size drawableSize, Completion completion) override {
        inner_->render(textures, display, drawableSize,
                       [counters = counters_, completion = std::move(completion)](
                           std::shared_ptr<const ITexture> composed) {
                           ++counters->composed;
                           completion(std::move(composed));
                       });
    }
    void setCanvas(RenderCanvas canvas) override { inner_->setCanvas(std::move(canvas)); }

private:
    std::shared_ptr<IRender> inner_;
    std::shared_ptr<RecordingCounters> counters_;
};

// Counts segments and frames handed to the writer.
class CountingVideoWriter final : public IVideoWriter {
public:
    CountingVideoWriter(std::shared_ptr<IVideoWriter> inner,
                        std::shared_ptr<RecordingCounters> counters)
        : inner_(std::move(inner)), counters_(std::move(counters)) {}

    bool isRecording() const override { return inner_->isRecording(); }
    bool start(const std::filesystem::path& fileURL, const VideoConfiguration& config) override {
        const bool started = inner_->start(fileURL, config);
        if (started) {
            ++counters_->segments;
            std::lock_guard lock(counters_->fileMutex);
            counters_->currentFile = fileURL;
        }
        return started;
    }
    void writeVideo(const ITexture& texture) override {
        ++counters_->written;
        inner_->writeVideo(texture);
    }
    void writeAudio(const SampleBuffer& sampleBuffer) override { inner_->writeAudio(sampleBuffer); }
    void stop(Completion completion) override { inner_->stop(std::move(completion)); }

private:
    std::shared_ptr<IVideoWriter> inner_;
    std::shared_ptr<RecordingCounters> counters_;
};

// The stored settings with the segment length replaced (--segment-seconds): for tests and
// benchmarks, without touching what is stored.
class SegmentLengthOverride final : public IRecordingSettings {
public:
    SegmentLengthOverride(std::shared_ptr<IRecordingSettings> inner, double segmentLength)
        : inner_(std::move(inner)), segmentLength_(segmentLength) {}

    bool recordAudio() const override { return inner_->recordAudio(); }
    bool showSpeed() const override { return inner_->showSpeed(); }
    bool showCoordinates() const override { return inner_->showCoordinates(); }
    bool showHeading() const override { return inner_->showHeading(); }
    bool showTime() const override { return inner_->showTime(); }
    bool showRecording() const override { return inner_->showRecording(); }
    VideoResolution videoResolution() const override { return inner_->videoResolution(); }
    VideoCompression videoCompression() const override { return inner_->videoCompression(); }
    std::int64_t videoFrameRate() const override { return inner_->videoFrameRate(); }
    double segmentLength() const override { return segmentLength_; }
    std::int64_t segmentsInLoop() const override { return inner_->segmentsInLoop(); }
    void setRecordAudio(bool value) override { inner_->setRecordAudio(value); }
    void setShowSpeed(bool value) override { inner_->setShowSpeed(value); }
    void setShowCoordinates(bool value) override { inner_->setShowCoordinates(value); }
    void setShowHeading(bool value) override { inner_->setShowHeading(value); }
    void setShowTime(bool value) override { inner_->setShowTime(value); }
    void setShowRecording(bool value) override { inner_->setShowRecording(value); }
    void setVideoResolution(VideoResolution value) override { inner_->setVideoResolution(value); }
    void setVideoCompression(VideoCompression value) override {
        inner_->setVideoCompression(value);
    }
    void setVideoFrameRate(std::int64_t value) override { inner_->setVideoFrameRate(value); }
    void setSegmentLength(double value) override { segmentLength_ = value; }
    void setSegmentsInLoop(std::int64_t value) override { inner_->setSegmentsInLoop(value); }
    VideoConfiguration videoConfiguration() const override {
        VideoConfiguration configuration = inner_->videoConfiguration();
        configuration.segmentLength = segmentLength_;
        return configuration;
    }
    DisplayConfiguration displayConfiguration() const override {
        return inner_->displayConfiguration();
    }

private:
    std::shared_ptr<IRecordingSettings> inner_;
    std::atomic<double> segmentLength_;
};

}  // namespace trovix
