// The movie writer on real GStreamer: files are written, then read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "MovieInspector.h"
#include "Platform/Dispatch/ManualMainQueue.h"
#include "Platform/Graphics/BgraImage.h"
#include "Platform/Graphics/I420Image.h"
#include "Platform/Media/GstAssetWriter.h"
#include "RecordingLogWriter.h"
#include "Services/DeviceConfig/DeviceConfig.h"
#include "Services/VideoWriter/VideoWriter.h"
#include "TemporaryDirectory.h"
#include "TestPictures.h"

namespace trovix {
namespace {

// Hands `count` pictures of one grey each (`step` apart) to `writer`, `frameRate` a second.
void appendGreyPictures(IAssetWriter& writer, int count, int frameRate, int step) {
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(writer.waitUntilReadyForVideo());
        auto picture = writer.makePixelBuffer();
        ASSERT_TRUE(picture);
        std::memset(picture->data, i * step, picture->bytesPerRow * picture->height);
        writer.appendVideo(picture, static_cast<double>(i) / frameRate);
    }
}

class VideoWriterTest : public ::testing::Test {
protected:
    VideoWriterTest() {
        writer_ = std::make_shared<VideoWriter>(logger_, std::make_shared<DeviceConfig>("", false),
                                                std::make_shared<GstAssetWriterFactory>(logger_),
                                                mainQueue_, [this] { return now_; });
    }

    static VideoConfiguration configuration(VideoResolution resolution, std::int64_t frameRate,
                                            bool audio) {
        VideoConfiguration config;
        config.resolution = resolution;
        config.compression = VideoCompression::low;
        config.frameRate = frameRate;
        config.isAudioEnabled = audio;
        config.segmentLength = 60;
        return config;
    }

    // Pushes `frames` frames (and the audio of the same span) on a clock that advances one
    // frame per frame.
    void push(int frames, int frameRate, const FrameSize& size, bool audio) {
        const auto image = std::make_shared<BgraImage>(size.width, size.height);
        const double frameTime = 1.0 / frameRate;
        double audioClock = now_;
        for (int i = 0; i < frames; ++i) {
            for (std::size_t p = 0; p < static_cast<std::size_t>(size.width) * size.height; ++p) {
                image->data()[p * 4 + 0] = static_cast<std::uint8_t>(i * 8);
                image->data()[p * 4 + 1] = static_cast<std::uint8_t>(p % 251);
                image->data()[p * 4 + 2] = static_cast<std::uint8_t>(128);
                image->data()[p * 4 + 3] = 255;
            }
            writer_->writeVideo(image);
            if (audio) {
                while (audioClock < now_ + frameTime) {
                    std::vector<std::int16_t> tone(1024);
                    for (std::size_t s = 0; s < tone.size(); ++s) {
                        tone[s] = static_cast<std::int16_t>(8000 *
                                                            std::sin(static_cast<double>(s) * 0.1));
                    }
                    writer_->writeAudio(
                        *SampleBuffer::audioOwning(std::move(tone), 1, 44100, audioClock));
                    audioClock += 1024.0 / 44100;
                }
            }
            now_ += frameTime;
        }
    }

    // A 480p I420 picture of one grey, pushed as the next frame at `frameRate`.
    void pushGrey(int luma, int frameRate) {
        auto image = std::make_shared<I420Image>(640, 480);
        std::memset(image->y(), luma, 640 * 480);
        std::memset(image->u(), 128, std::size_t(image->chromaWidth()) * 240);
        std::memset(image->v(), 128, std::size_t(image->chromaWidth()) * 240);
        writer_->writeVideo(image);
        now_ += 1.0 / frameRate;
    }

    // Stops and waits (bounded) for the completion on the main queue.
    std::optional<std::filesystem::path> stopAndWait() {
        std::optional<std::filesystem::path> finished;
        writer_->stop([&](const std::filesystem::path& url) { finished = url; });
        for (int i = 0; i < 400 && !finished; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            mainQueue_->drain();
        }
        return finished;
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const auto& line : logger_->lines()) {
            result.push_back(line.message);
        }
        return result;
    }

    testing::TemporaryDirectory home_;
    std::shared_ptr<testing::RecordingLogWriter> logger_ =
        std::make_shared<testing::RecordingLogWriter>();
    std::shared_ptr<ManualMainQueue> mainQueue_ = std::make_shared<ManualMainQueue>();
    double now_ = 1000;
    std::shared_ptr<VideoWriter> writer_;
};

// A time-lapse's frames, a second apart on the clock, play one frame period apart.
TEST_F(VideoWriterTest, SegmentHasTheConfiguredPictureCodecAndSound) {
    struct Case {
        const char* name;
        bool audio;
        int frameRate;
        bool timeLapse;
    };
    for (const auto& c : std::vector<Case>{{"sound", true, 15, false},
                                           {"silent", false, 30, false},
                                           {"lapse", false, 30, true}}) {
        SCOPED_TRACE(c.name);
        const auto file = home_.path() / (std::string(c.name) + ".mov");
        auto config = configuration(VideoResolution::_480p, c.frameRate, c.audio);
        config.timeLapseInterval = c.timeLapse ? 1.0 : 0.0;
        ASSERT_TRUE(writer_->start(file, config));
        EXPECT_TRUE(writer_->isRecording());
        push(2 * c.frameRate, c.timeLapse ? 1 : c.frameRate, {640, 480}, c.audio);
        const auto finished = stopAndWait();
        ASSERT_EQ(finished, file);
        EXPECT_FALSE(writer_->isRecording());

        const auto movie = testing::inspectMovie(file);
        ASSERT_TRUE(movie.playable);
        ASSERT_EQ(movie.videos.size(), 1u);
        EXPECT_EQ(movie.videos[0].width, 640);
        EXPECT_EQ(movie.videos[0].height, 480);
        EXPECT_NE(movie.videos[0].caps.find("video/x-h264"), std::string::npos)
            << movie.videos[0].caps;
        EXPECT_NE(movie.videos[0].caps.find("profile=(string)main"), std::string::npos)
            << movie.videos[0].caps;
        EXPECT_NEAR(movie.videos[0].frameRate, c.frameRate, 0.5);
        EXPECT_NEAR(movie.duration, 2.0, 1.0 / c.frameRate + 1e-3);
        ASSERT_EQ(movie.audios.size(), c.audio ? 1u : 0u);
        if (c.audio) {
            EXPECT_EQ(movie.audios[0].channels, 1);
            EXPECT_EQ(movie.audios[0].sampleRate, 44100);
            EXPECT_NE(movie.audios[0].caps.find("audio/mpeg"), std::string::npos);
        }
    }
    const auto lines = messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Started true in file sound.mov"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Writing stopped"), 3);
}

// Longer than the sound's queue ahead of the muxer lets the picture run ahead by itself: were
// the sound track not filled as the picture goes on, the picture would wait behind it and the
// file would end early.
TEST_F(VideoWriterTest, SilentMicrophoneNeverHoldsUpThePicture) {
    const auto file = home_.path() / "mute.mov";
    ASSERT_TRUE(writer_->start(file, configuration(VideoResolution::_480p, 15, true)));
    push(6 * 15, 15, {640, 480}, false);  // sound was asked for, but no sample ever arrives
    ASSERT_EQ(stopAndWait(), file);
    const auto movie = testing::inspectMovie(file);
    ASSERT_TRUE(movie.playable);
    EXPECT_EQ(movie.videos.size(), 1u);
    EXPECT_NEAR(movie.duration, 6.0, 0.1);
    const auto sound = testing::decodeSound(file);
    EXPECT_NEAR(sound.seconds, 6.0, 0.15) << "a silent sound track as long as the picture";
}

// Sound that stops half-way (an unplugged microphone): the picture goes on, the sound track
// is filled with silence to the end.
TEST_F(VideoWriterTest, MicrophoneThatGoesAwayLeavesSilenceToTheEnd) {
    const auto file = home_.path() / "unplugged.mov";
    ASSERT_TRUE(writer_->start(file, configuration(VideoResolution::_480p, 15, true)));
    push(2 * 15, 15, {640, 480}, true);
    push(4 * 15, 15, {640, 480}, false);
    ASSERT_EQ(stopAndWait(), file);
    EXPECT_NEAR(testing::inspectMovie(file).duration, 6.0, 0.1);
    const auto sound = testing::decodeSound(file);
    EXPECT_NEAR(sound.seconds, 6.0, 0.15);
    ASSERT_GE(sound.rmsPerSecond.size(), 5u);
    EXPECT_GT(sound.rmsPerSecond[0], 1000) << "the tone";
    EXPECT_LT(sound.rmsPerSecond[4], 50) << "silence after the microphone went";
}

// A segment that never received a picture cannot be played: it is deleted when finished.
// Composed frames come in the encoder's layout and are copied as they are; BGRA frames (any
// other source of pictures) are converted. Either way the recorded picture is the one given.
TEST_F(VideoWriterTest, FramesOfEitherLayoutAreRecordedAsGiven) {
    constexpr int kDark = 60;     // luma of the left half
    constexpr int kBright = 200;  // and of the right half
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ITexture>()> frame;
    };
    const std::vector<Case> cases = {
        {"I420",
         [] {
             auto image = std::make_unique<I420Image>(640, 480);
             for (int y = 0; y < 480; ++y) {
                 std::memset(image->y() + y * 640, kDark, 320);
                 std::memset(image->y() + y * 640 + 320, kBright, 320);
             }
             std::memset(image->u(), 128, std::size_t(image->chromaWidth()) * 240);
             std::memset(image->v(), 128, std::size_t(image->chromaWidth()) * 240);
             return image;
         }},
        {"BGRA",
         [] {
             // Greys whose video-range luma is kDark and kBright.
             auto image = std::make_unique<BgraImage>(640, 480);
             const auto grey = [](int luma) {
                 return std::uint8_t(std::lround((luma - 16) * 255.0 / 219));
             };
             for (int p = 0; p < 640 * 480; ++p) {
                 const std::uint8_t value = grey(p % 640 < 320 ? kDark : kBright);
                 std::memset(image->data() + p * 4, value, 3);
                 image->data()[p * 4 + 3] = 255;
             }
             return image;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = home_.path() / (std::string(c.name) + ".mov");
        ASSERT_TRUE(writer_->start(file, configuration(VideoResolution::_480p, 15, false)));
        const std::shared_ptr<const ITexture> frame = c.frame();
        for (int i = 0; i < 15; ++i) {
            writer_->writeVideo(frame);
            now_ += 1.0 / 15;
        }
        ASSERT_EQ(stopAndWait(), file);
        const auto frames = testing::decodeLumaFrames(file, 5);
        ASSERT_FALSE(frames.empty());
        const auto& last = frames.back();
        ASSERT_EQ(last.width, 640);
        for (int y : {10, 240, 470}) {
            EXPECT_NEAR(last.luma[std::size_t(y) * 640 + 100], kDark, 3) << "row " << y;
            EXPECT_NEAR(last.luma[std::size_t(y) * 640 + 540], kBright, 3) << "row " << y;
        }
    }
}

// Segments that follow one another (one stopped, the next started at once, as at every
// boundary) are encoded by one encoder: each file still starts with a key frame, plays from
// its first picture and holds exactly its own pictures. A finished file whose last pictures
// wait in the encoder while the next segment gets none (a camera that stalls at a boundary) is
// completed all the same, and the next one starts on a new encoder; so does a recording
// started after a pause.
TEST_F(VideoWriterTest, SegmentsOfOneRecordingShareOneEncoderAndEachPlaysWhole) {
    constexpr int kFrameRate = 15;
    constexpr int kPerSegment = 20;  // past the key frame interval: a file without its own key
                                     // frame would lose its first pictures
    const auto luma = [](int frame) { return 20 + (frame * 37) % 200; };
    const auto config = configuration(VideoResolution::_480p, kFrameRate, true);
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> completed;
    int frame = 0;
    const auto start = [&](const char* name) {
        files.push_back(home_.path() / name);
        ASSERT_TRUE(writer_->start(files.back(), config));
    };
    const auto pushAndStop = [&] {
        for (int i = 0; i < kPerSegment; ++i, ++frame) {
            pushGrey(luma(frame), kFrameRate);
        }
        writer_->stop([&](const std::filesystem::path& url) { completed.push_back(url); });
    };
    const auto waitForCompletions = [&](std::size_t count) {
        for (int i = 0; i < 400 && completed.size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            mainQueue_->drain();
        }
        ASSERT_EQ(completed, std::vector(files.begin(), files.begin() + long(count)));
    };
    const auto encodersBuilt = [&] {
        const auto lines = messages();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("Video encoder x264enc for", 0) == 0;
        });
    };
    for (const char* name : {"a.mov", "b.mov", "c.mov"}) {
        start(name);
        pushAndStop();
    }
    start("after-a-stall.mov");
    waitForCompletions(3);
    EXPECT_EQ(encodersBuilt(), 1);
    pushAndStop();
    waitForCompletions(4);
    EXPECT_EQ(encodersBuilt(), 2);

    // Both encoders have drained: nothing joins them any more.
    const auto encodersFinished = [&] {
        const auto lines = messages();
        return std::count(lines.begin(), lines.end(), "Video encoder x264enc finished");
    };
    for (int i = 0; i < 400 && encodersFinished() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(encodersFinished(), 2);
    now_ += 5;
    start("after-a-pause.mov");
    pushAndStop();
    waitForCompletions(5);
    EXPECT_EQ(encodersBuilt(), 3);

    for (std::size_t segment = 0; segment < files.size(); ++segment) {
        SCOPED_TRACE(files[segment].filename().string());
        const auto decoded = testing::decodeLumaFrames(files[segment]);
        ASSERT_EQ(decoded.size(), std::size_t(kPerSegment));
        for (int i : {0, 1, kPerSegment - 1}) {
            const auto& picture = decoded[std::size_t(i)].luma;
            EXPECT_NEAR(picture[picture.size() / 2], luma(int(segment) * kPerSegment + i), 3)
                << "picture " << i;
        }
        EXPECT_NEAR(testing::inspectMovie(files[segment]).duration, 1.0 * kPerSegment / kFrameRate,
                    0.1);
        EXPECT_NEAR(testing::decodeSound(files[segment]).seconds, 1.0 * kPerSegment / kFrameRate,
                    0.1);
    }
}

// Segments that begin while the encoder has yet to give back its first picture (a time-lapse's
// one picture, then the full rate at once, as when parking ends just after a time-lapse
// boundary), and every segment after them, each begin with a key frame and decode whole.
TEST_F(VideoWriterTest, SegmentsBegunWithinTheEncodersFirstPicturesEachStartWithAKeyFrame) {
    constexpr int kFrameRate = 15;
    const auto config = configuration(VideoResolution::_480p, kFrameRate, false);
    const auto luma = [](int frame) { return 30 + (frame * 53) % 60; };
    const int pictures[] = {1, 2, 20, 20, 20};
    std::vector<std::filesystem::path> files;
    std::size_t completed = 0;
    int frame = 0;
    for (const int count : pictures) {
        files.push_back(home_.path() / ("segment-" + std::to_string(files.size()) + ".mov"));
        ASSERT_TRUE(writer_->start(files.back(), config));
        for (int i = 0; i < count; ++i, ++frame) {
            pushGrey(luma(frame), kFrameRate);
        }
        writer_->stop([&](const std::filesystem::path&) { ++completed; });
    }
    // Up to a minute: five pipelines started and drained one after another take well under a
    // second alone, but seconds each on a machine busy with other work.
    for (int i = 0; i < 2400 && completed < files.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        mainQueue_->drain();
    }
    ASSERT_EQ(completed, files.size());
    frame = 0;
    for (std::size_t segment = 0; segment < files.size(); ++segment) {
        SCOPED_TRACE(files[segment].filename().string());
        const auto keys = testing::keyFrames(files[segment]);
        ASSERT_EQ(keys.size(), std::size_t(pictures[segment]));
        EXPECT_TRUE(keys.front()) << "the segment's first picture is a key frame";
        const auto decoded = testing::decodeLumaFrames(files[segment]);
        ASSERT_EQ(decoded.size(), std::size_t(pictures[segment]));
        for (std::size_t i = 0; i < decoded.size(); ++i, ++frame) {
            const auto& picture = decoded[i].luma;
            EXPECT_NEAR(picture[picture.size() / 2], luma(frame), 3) << "picture " << i;
        }
    }
}

// A segment begun with frames kept from before it (the last second a time-lapse passed by):
// they keep their capture times, the live frames after them theirs as they come, and the file
// plays the whole span from its first key frame.
TEST_F(VideoWriterTest, ASegmentBegunWithKeptFramesPlaysThemAtTheirCaptureTimes) {
    constexpr int kFrameRate = 15;
    const auto config = configuration(VideoResolution::_480p, kFrameRate, false);
    const auto luma = [](int frame) { return 30 + (frame * 53) % 60; };
    const auto file = home_.path() / "after-parking.mov";
    const double firstCapture = now_ - 1.0;  // a second of the road before now
    ASSERT_TRUE(writer_->startFrom(file, config, firstCapture));
    int frame = 0;
    for (; frame < kFrameRate; ++frame) {
        auto image = std::make_shared<I420Image>(640, 480);
        std::memset(image->y(), luma(frame), 640 * 480);
        std::memset(image->u(), 128, std::size_t(image->chromaWidth()) * 240);
        std::memset(image->v(), 128, std::size_t(image->chromaWidth()) * 240);
        writer_->writeVideoCaptured(image, firstCapture + double(frame) / kFrameRate);
    }
    for (; frame < 2 * kFrameRate; ++frame) {
        pushGrey(luma(frame), kFrameRate);
    }
    ASSERT_EQ(stopAndWait(), file);
    EXPECT_NEAR(testing::inspectMovie(file).duration, 2.0, 0.1);
    const auto keys = testing::keyFrames(file);
    ASSERT_EQ(keys.size(), std::size_t(2 * kFrameRate));
    EXPECT_TRUE(keys.front());
    const auto decoded = testing::decodeLumaFrames(file);
    ASSERT_EQ(decoded.size(), std::size_t(2 * kFrameRate));
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const auto& picture = decoded[i].luma;
        EXPECT_NEAR(picture[picture.size() / 2], luma(int(i)), 3) << "picture " << i;
    }
}

TEST_F(VideoWriterTest, SegmentWithoutAPictureIsDeleted) {
    const auto file = home_.path() / "empty.mov";
    ASSERT_TRUE(writer_->start(file, configuration(VideoResolution::_480p, 15, true)));
    ASSERT_EQ(stopAndWait(), file);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NE(std::find(messages().begin(), messages().end(),
                        "Writing empty.mov received no picture: the file is deleted"),
              messages().end());
}

TEST_F(VideoWriterTest, WrongCallsAreIgnoredOrRefused) {
    const auto file = home_.path() / "a.mov";
    EXPECT_FALSE(writer_->start(home_.path() / "missing" / "x.mov",
                                configuration(VideoResolution::_480p, 15, false)));
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "missing"));
    auto lines = messages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Failed to init writer with ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Started false in file x.mov");

    ASSERT_TRUE(writer_->start(file, configuration(VideoResolution::_480p, 15, false)));
    EXPECT_FALSE(
        writer_->start(home_.path() / "b.mov", configuration(VideoResolution::_480p, 15, false)));
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "b.mov"));
    push(5, 15, {640, 480}, false);
    push(1, 15, {1280, 720}, false);  // another size: dropped
    writer_->writeAudio(
        *SampleBuffer::audioOwning(std::vector<std::int16_t>(1024), 1, 44100, now_));
    lines = messages();
    EXPECT_EQ(lines.back(), "Invalid frame size");
    ASSERT_TRUE(stopAndWait());
    bool secondCalled = false;
    writer_->stop([&](const std::filesystem::path&) { secondCalled = true; });
    mainQueue_->drain();
    EXPECT_FALSE(secondCalled);
    EXPECT_TRUE(testing::inspectMovie(file).playable);
}

TEST_F(VideoWriterTest, NextSegmentStartedFromTheCompletionKeepsItsWriter) {
    const auto first = home_.path() / "first.mov";
    const auto second = home_.path() / "second.mov";
    ASSERT_TRUE(writer_->start(first, configuration(VideoResolution::_480p, 15, false)));
    push(15, 15, {640, 480}, false);
    bool chained = false;
    writer_->stop([&](const std::filesystem::path&) {
        chained = writer_->start(second, configuration(VideoResolution::_480p, 15, false));
    });
    for (int i = 0; i < 400 && !chained; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        mainQueue_->drain();
    }
    ASSERT_TRUE(chained);
    // Give the first segment's finishing time to run its clean-up, then keep writing.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    push(15, 15, {640, 480}, false);
    ASSERT_EQ(stopAndWait(), second);
    EXPECT_NEAR(testing::inspectMovie(first).duration, 1.0, 0.1);
    EXPECT_NEAR(testing::inspectMovie(second).duration, 1.0, 0.1);
}

// The recorder lets go of a segment's writer as soon as it has asked it to finish (the next
// segment's writer takes its place) while the encoder still works through the frames queued
// before the end: the file is finished whole all the same.
TEST_F(VideoWriterTest, WriterReleasedWhileFinishingStillCompletesTheWholeFile) {
    const auto file = home_.path() / "released.mov";
    GstAssetWriterFactory factory(logger_);
    AssetVideoSettings video = VideoWriter::videoSettings(
        configuration(VideoResolution::_1080p, 30, true), VideoCodec::h264);
    std::string error;
    auto writer = factory.make(file, video, VideoWriter::audioSettings(), error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(0);
    appendGreyPictures(*writer, 60, 30, 4);
    std::atomic<bool> finished{false};
    writer->finishWriting([&] { finished = true; });
    writer.reset();
    for (int i = 0; i < 800 && !finished; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(finished);
    const auto movie = testing::inspectMovie(file);
    ASSERT_TRUE(movie.playable);
    EXPECT_NEAR(movie.duration, 2.0, 0.1);
    EXPECT_NEAR(testing::decodeSound(file).seconds, 2.0, 0.1);
}

// A writer let go while it records, never asked to finish (the recorder torn down mid-segment):
// its threads stop where they stand, and letting it go returns instead of waiting on a file
// that will never end.
TEST_F(VideoWriterTest, WriterLetGoWhileRecordingStopsWhereItStands) {
    GstAssetWriterFactory factory(logger_);
    const AssetVideoSettings video = VideoWriter::videoSettings(
        configuration(VideoResolution::_480p, 15, true), VideoCodec::h264);
    std::string error;
    auto writer =
        factory.make(home_.path() / "abandoned.mov", video, VideoWriter::audioSettings(), error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(0);
    appendGreyPictures(*writer, 15, 15, 8);
    auto released = std::make_shared<std::atomic<bool>>(false);
    // On a thread of its own, so that a release that never returns fails this test instead of
    // hanging the suite.
    std::thread([released, writer = std::move(writer)]() mutable {
        writer.reset();
        *released = true;
    }).detach();
    for (int i = 0; i < 400 && !*released; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(*released) << "letting a recording writer go never returned";
}

// A long segment still draining when a short one after it is already done: completions come in
// the order the segments were stopped, so the last one means every segment is finished.
TEST_F(VideoWriterTest, CompletionsComeInTheOrderTheSegmentsWereStopped) {
    const auto config = configuration(VideoResolution::_1080p, 30, true);
    const auto first = home_.path() / "long.mov";
    const auto second = home_.path() / "short.mov";
    std::vector<std::filesystem::path> completed;
    ASSERT_TRUE(writer_->start(first, config));
    push(60, 30, {1920, 1080}, true);
    writer_->stop([&](const std::filesystem::path& url) { completed.push_back(url); });
    // Stopped as it starts: nothing to encode, so it is done long before the one before it.
    ASSERT_TRUE(writer_->start(second, configuration(VideoResolution::_480p, 30, false)));
    writer_->stop([&](const std::filesystem::path& url) { completed.push_back(url); });
    for (int i = 0; i < 400 && completed.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        mainQueue_->drain();
    }
    ASSERT_EQ(completed, (std::vector<std::filesystem::path>{first, second}));
    EXPECT_NEAR(testing::inspectMovie(first).duration, 2.0, 0.1) << "finished whole";
}

// A frame that reaches the writer after its picture track ended (a stop on another thread
// between the frame's readiness check and its append) is not in the file: a segment whose only
// frame came too late holds no picture and is deleted, not kept unplayable.
TEST_F(VideoWriterTest, FrameAfterTheEndOfThePictureIsRefused) {
    const auto file = home_.path() / "late.mov";
    GstAssetWriterFactory factory(logger_);
    std::string error;
    auto writer =
        factory.make(file,
                     VideoWriter::videoSettings(configuration(VideoResolution::_480p, 30, false),
                                                VideoCodec::h264),
                     std::nullopt, error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(0);
    auto picture = writer->makePixelBuffer();
    ASSERT_TRUE(picture);
    writer->markVideoFinished();
    writer->appendVideo(picture, 0.0);
    std::atomic<bool> finished{false};
    writer->finishWriting([&] { finished = true; });
    for (int i = 0; i < 400 && !finished; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(finished);
    EXPECT_FALSE(std::filesystem::exists(file));
    const auto lines = messages();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               return line.find("received no picture") != std::string::npos;
                           }),
              lines.end());
}

TEST(EncoderChoiceTest, HardwareEncodersTheRegistryHasComeFirstThenSoftware) {
    using Registry = std::vector<std::string>;
    struct Case {
        VideoCodec codec;
        Registry registered;
        std::vector<std::string> candidates;
    };
    const Case cases[] = {
        {VideoCodec::h264, {}, {}},
        {VideoCodec::h264, {"x264enc"}, {"x264enc"}},
        {VideoCodec::h264, {"x264enc", "v4l2h264enc"}, {"v4l2h264enc", "x264enc"}},
        {VideoCodec::h264,
         {"x264enc", "vaapih264enc", "vah264enc"},
         {"vah264enc", "vaapih264enc", "x264enc"}},
        {VideoCodec::h264, {"v4l2h264enc"}, {"v4l2h264enc"}},
        {VideoCodec::hevc, {"x264enc", "x265enc", "v4l2h265enc"}, {"v4l2h265enc", "x265enc"}},
    };
    for (const auto& [codec, registered, candidates] : cases) {
        const auto has = [&](const std::string& element) {
            return std::ranges::find(registered, element) != registered.end();
        };
        EXPECT_EQ(GstAssetWriterFactory::encoderCandidates(codec, has), candidates)
            << registered.size() << " registered";
    }
}

// A hardware encoder the registry lists but that cannot be used (its plugin or device is
// gone): the writer logs it and records with the next one.
TEST(EncoderChoiceTest, AnEncoderThatCannotStartGivesWayToTheNext) {
    testing::TemporaryDirectory home;
    auto logger = std::make_shared<testing::RecordingLogWriter>();
    GstAssetWriterFactory factory(logger, [](const std::string& element) {
        return element == "vah264enc" || element == "x264enc";
    });
    const auto file = home.path() / "fallback.mov";
    AssetVideoSettings video;
    video.codec = VideoCodec::h264;
    video.width = 320;
    video.height = 240;
    video.expectedSourceFrameRate = 30;
    video.averageBitRate = 500000;
    video.maxKeyFrameInterval = 30;
    video.expectedDuration = 1;
    std::string error;
    auto writer = factory.make(file, video, std::nullopt, error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(0);
    appendGreyPictures(*writer, 15, 30, 8);
    std::atomic<bool> finished{false};
    writer->finishWriting([&] { finished = true; });
    for (int i = 0; i < 400 && !finished; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(finished);
    EXPECT_TRUE(testing::inspectMovie(file).playable);
    std::string said;
    for (const auto& line : logger->lines()) {
        said += line.message + "\n";
    }
    EXPECT_NE(said.find("Video encoder vah264enc unusable"), std::string::npos) << said;
    EXPECT_NE(said.find("Video encoder x264enc for fallback.mov"), std::string::npos) << said;
}

}  // namespace
}  // namespace trovix
