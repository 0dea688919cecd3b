// The engine's thread contract under load: segments roll over on the recording queue as fast as
// frames can make them, while the main queue reads the loop, makes room on a filling disk and
// presses protect. Run under ThreadSanitizer by `make test`, where any access to the records
// manager or the chain from the wrong thread is reported as a race; in Debug builds the main
// queue's assertions stop the test at the first method called off it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "Engine/RecordingEngine.h"
#include "Engine/RecordingUseCase.h"
#include "EngineFakes.h"
#include "Platform/Clock/MediaClock.h"
#include "Platform/Dispatch/MainRunLoop.h"
#include "RecorderFakes.h"
#include "SettingsFixture.h"
#include "Utils/RecordingSettings/RecordingSettings.h"

namespace trovix {
namespace {

using namespace trovix::testing;

// A writer that behaves as the real one does across threads: started and stopped from either
// queue, its finished file reported later on the main queue.
class QueueingWriter final : public IVideoWriter {
public:
    explicit QueueingWriter(std::shared_ptr<IMainQueue> mainQueue)
        : mainQueue_(std::move(mainQueue)) {}

    bool isRecording() const override { return recording_; }
    bool start(const std::filesystem::path& file, const VideoConfiguration&) override {
        std::lock_guard lock(mutex_);
        file_ = file;
        recording_ = true;
        return true;
    }
    void writeVideo(const std::shared_ptr<const ITexture>&) override { ++frames; }
    void writeAudio(const SampleBuffer&) override {}
    void stop(Completion completion) override {
        std::filesystem::path file;
        {
            std::lock_guard lock(mutex_);
            file = file_;
            recording_ = false;
        }
        mainQueue_->asyncAfter(0.002, [completion = std::move(completion), file] {
            if (completion) {
                completion(file);
            }
        });
    }

    std::atomic<int> frames = 0;

private:
    std::shared_ptr<IMainQueue> mainQueue_;
    std::mutex mutex_;
    std::filesystem::path file_;
    std::atomic<bool> recording_ = false;
};

SampleBufferRef frameAt(double time) {
    return SampleBuffer::videoOwning(PixelFormat::yCbCr, 4, 4, std::vector<std::uint8_t>(24, 128),
                                     time);
}

class EngineThreadContractTest : public SettingsFixture {
protected:
    void SetUp() override {
        settings_->setSegmentLength(1);
        settings_->setSegmentsInLoop(3);
        useCase_ = std::make_shared<RecordingUseCase>(camera_, render_, location_, writer_,
                                                      settings_, mainLoop_);
        engine_ = RecordingEngine::make(
            useCase_, RecordingEngine::Services{records_, disk_, settings_, permissions_,
                                                analytics_, logger_, mainLoop_});
    }

    std::shared_ptr<MainRunLoop> mainLoop_ = std::make_shared<MainRunLoop>();
    std::shared_ptr<FakeCameraSession> camera_ = std::make_shared<FakeCameraSession>();
    std::shared_ptr<FakeRender> render_ = std::make_shared<FakeRender>();
    std::shared_ptr<FakeLocationService> location_ = std::make_shared<FakeLocationService>();
    std::shared_ptr<QueueingWriter> writer_ = std::make_shared<QueueingWriter>(mainLoop_);
    std::shared_ptr<FakeRecordsManager> records_ = std::make_shared<FakeRecordsManager>();
    std::shared_ptr<FakeStorage> disk_ = std::make_shared<FakeStorage>();
    std::shared_ptr<FakePermissions> permissions_ = std::make_shared<FakePermissions>();
    std::shared_ptr<FakeAnalytics> analytics_ = std::make_shared<FakeAnalytics>();
    std::shared_ptr<RecordingSettings> settings_ =
        std::make_shared<RecordingSettings>(storage_, logger_);
    std::shared_ptr<RecordingUseCase> useCase_;
    std::shared_ptr<RecordingEngine> engine_;
};

TEST_F(EngineThreadContractTest, RollOversRaceNothingOnTheMainQueue) {
    constexpr int kFrames = 2000;
    constexpr int kFramesPerSegment = 10;
    std::atomic<bool> capturing = true;
    std::set<std::filesystem::path> currentAtAPress;
    int presses = 0;

    // The disk fills from elsewhere now and then; deleting a loop segment frees enough.
    const std::int64_t plenty = std::int64_t{1} << 40;
    records_->onDelete = [&] { disk_->free = plenty; };
    disk_->otherFileSize = 100'000'000;

    engine_->prepare();
    engine_->startCamera();
    engine_->startRecording();
    ASSERT_TRUE(engine_->isRecording());

    std::thread capture([&] {
        // Every tenth frame is a segment length past the segment's start: a roll-over each.
        for (int frame = 0; frame < kFrames; ++frame) {
            const bool boundary = frame % kFramesPerSegment == kFramesPerSegment - 1;
            camera_->video.notify(frameAt(MediaClock::now() + (boundary ? 1.5 : 0.0)));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        capturing = false;
    });

    std::function<void()> press = [&] {
        if (!capturing) {
            engine_->stopRecording();
            mainLoop_->asyncAfter(0.2, [&] { mainLoop_->quit(); });
            return;
        }
        if (const auto current = useCase_->chain().current) {
            currentAtAPress.insert(*current);
        }
        engine_->protectMoment();
        ++presses;
        // The list as a screen reads it, and a disk filled by another program now and then.
        [[maybe_unused]] const std::size_t listed =
            records_->tempRecords().size() + records_->records().size();
        if (presses % 7 == 0 && records_->tempRecords().size() > 1) {
            disk_->free = 1024;
            engine_->watchdogTick();
        }
        mainLoop_->asyncAfter(0.001, press);
    };
    mainLoop_->async(press);
    mainLoop_->run();
    capture.join();
    useCase_->waitForQueue();

    EXPECT_GT(presses, 50);
    EXPECT_GE(records_->added.size(), static_cast<std::size_t>(kFrames / kFramesPerSegment / 2))
        << "segments rolled over throughout";
    std::set<std::filesystem::path> saved;
    for (const Record& record : records_->saved) {
        saved.insert(record.file);
    }
    for (const auto& file : currentAtAPress) {
        EXPECT_TRUE(saved.contains(file)) << file << " was current during a press";
    }
}

}  // namespace
}  // namespace trovix
