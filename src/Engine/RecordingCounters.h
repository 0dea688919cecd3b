#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "Render/IRender.h"
#include "Services/VideoWriter/IVideoWriter.h"

namespace trovix {

// What the status line reports.
struct RecordingCounters {
    std::atomic<std::uint64_t> captured = 0;  // frames the camera delivered
    std::atomic<std::uint64_t> composed = 0;  // frames the compositor finished
    std::atomic<std::uint64_t> written = 0;   // frames handed to the writer
    std::atomic<std::uint64_t> segments = 0;  // segments started
    std::mutex fileMutex;
    std::filesystem::path currentFile;
    // Frames handed to the writer for each segment file, until its registration takes them.
    std::map<std::filesystem::path, std::uint64_t> writtenTo;

    // The frames written to `file`, forgotten here once told.
    std::optional<std::uint64_t> takeWrittenTo(const std::filesystem::path& file) {
        std::lock_guard lock(fileMutex);
        const auto found = writtenTo.find(file);
        if (found == writtenTo.end()) {
            return std::nullopt;
        }
        const std::uint64_t written = found->second;
        writtenTo.erase(found);
        return written;
    }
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
        inner_->render(textures, display, drawableSize, counting(std::move(completion)));
    }
    void renderCaptured(const std::vector<PlaneTexture>& textures,
                        const DisplayConfiguration& display, Size drawableSize, Date capturedAt,
                        Completion completion) override {
        inner_->renderCaptured(textures, display, drawableSize, capturedAt,
                               counting(std::move(completion)));
    }
    bool isComposing() const override { return inner_->isComposing(); }
    void setCanvas(RenderCanvas canvas) override { inner_->setCanvas(std::move(canvas)); }

private:
    Completion counting(Completion completion) const {
        return [counters = counters_,
                completion = std::move(completion)](std::shared_ptr<const ITexture> composed) {
            ++counters->composed;
            completion(std::move(composed));
        };
    }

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
        return counted(fileURL, inner_->start(fileURL, config));
    }
    bool startFrom(const std::filesystem::path& fileURL, const VideoConfiguration& config,
                   double firstCapture) override {
        return counted(fileURL, inner_->startFrom(fileURL, config, firstCapture));
    }
    void writeVideo(const std::shared_ptr<const ITexture>& texture) override {
        countFrame();
        inner_->writeVideo(texture);
    }
    void writeVideoCaptured(const std::shared_ptr<const ITexture>& texture,
                            double captureTime) override {
        countFrame();
        inner_->writeVideoCaptured(texture, captureTime);
    }
    void writeAudio(const SampleBuffer& sampleBuffer) override { inner_->writeAudio(sampleBuffer); }
    void stop(Completion completion) override { inner_->stop(std::move(completion)); }
    bool hasFailed() const override { return inner_->hasFailed(); }

private:
    bool counted(const std::filesystem::path& fileURL, bool started) {
        if (started) {
            ++counters_->segments;
            std::lock_guard lock(counters_->fileMutex);
            counters_->currentFile = fileURL;
            // A file that never reaches its registration is not counted for ever: names follow
            // the start, so the first is the oldest.
            constexpr std::size_t kFilesRemembered = 16;
            if (counters_->writtenTo.size() >= kFilesRemembered) {
                counters_->writtenTo.erase(counters_->writtenTo.begin());
            }
            counters_->writtenTo[fileURL] = 0;
        }
        return started;
    }
    void countFrame() {
        ++counters_->written;
        std::lock_guard lock(counters_->fileMutex);
        ++counters_->writtenTo[counters_->currentFile];
    }

    std::shared_ptr<IVideoWriter> inner_;
    std::shared_ptr<RecordingCounters> counters_;
};

}  // namespace trovix
