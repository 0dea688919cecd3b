// The built-in test camera through the camera session on real GStreamer.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "MovieInspector.h"
#include "Platform/Capture/GstCaptureBackend.h"
#include "Platform/Clock/MediaClock.h"
#include "Platform/Dispatch/ManualMainQueue.h"
#include "Platform/Media/GstInit.h"
#include "Platform/Memory/ResidentMemory.h"
#include "RtspCameraServer.h"
#include "Services/CameraSession/CameraSession.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

// Buffers are handed over on the capture threads; the tests look at them on their own thread,
// when they drain the queue.
template <typename Handler>
ConcurrentObservable<SampleBufferRef>::ValueHandler onTestThread(
    const std::shared_ptr<ManualMainQueue>& queue, Handler handler) {
    // Both lambdas capture by value, so the queue, the handler and the buffer reference stay alive
    // until the queued call has run. The handler runs inside drain(), on the thread that calls it,
    // so the vectors and counters it fills need no lock.
    return [queue, handler](const SampleBufferRef& buffer) {
        queue->async([handler, buffer] { handler(buffer); });
    };
}

// Two subscriptions go through the queue and collect buffers for the checks; a third looks at the
// delivering thread itself. The checks start only once the session has stopped and the queue is
// drained, so the vectors no longer grow while they are read.
TEST(TestCameraTest, DeliversCountedFramesAndSoundInCaptureOrderOnTheCaptureThreads) {
    const CaptureSources sources{*CameraSource::parse("test"), *MicrophoneSource::parse("test")};
    auto mainQueue = std::make_shared<ManualMainQueue>();
    auto session = CameraSession::make(std::make_shared<GstCaptureBackend>(sources),
                                       std::make_shared<CameraCaptureDevice>(sources), mainQueue,
                                       CameraPosition::back, PixelFormat::yCbCr);
    std::vector<SampleBufferRef> frames;
    std::vector<SampleBufferRef> sounds;
    // The token both subscriptions are made with. Its value is never read, and it lives to the end
    // of the test.
    auto observer = std::make_shared<int>();
    session->videoBufferObserver().subscribe(
        observer, false,
        onTestThread(mainQueue, [&](const SampleBufferRef& buffer) { frames.push_back(buffer); }));
    session->audioBufferObserver().subscribe(
        observer, false,
        onTestThread(mainQueue, [&](const SampleBufferRef& buffer) { sounds.push_back(buffer); }));
    const auto testThread = std::this_thread::get_id();
    // Atomic because the callback changes it on the delivering thread while the test thread owns
    // the variable and reads it at the end.
    std::atomic<int> handedOverHere = 0;
    auto watcher = std::make_shared<int>();
    // Subscribed without onTestThread: through the queue the callback would run on the test thread
    // every time, and the count would say nothing about where the buffer was handed over.
    session->videoBufferObserver().subscribe(watcher, false, [&](const SampleBufferRef&) {
        // The comparison adds 1 for a picture delivered on the test thread and 0 for one from
        // elsewhere.
        handedOverHere += std::this_thread::get_id() == testThread;
    });
    VideoConfiguration config;
    config.resolution = VideoResolution::_480p;
    config.frameRate = 15;
    session->configure(config);
    session->startSession();
    // Serves twice: as the start of the 10 s limit below, and as the host clock reading the
    // capture times are compared with.
    const double started = MediaClock::now();
    // The vector grows only inside drain(), so the loop has to drain to make progress. Twenty
    // pictures at 15 per second take about 1.3 s; if they do not come, the loop ends after 10 s
    // and the size check below reports it.
    while (frames.size() < 20 && MediaClock::now() - started < 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        mainQueue->drain();
    }
    // The order matters: stop the source, wait for the session's own queue, then drain once more,
    // so that buffers queued since the last pass of the loop are checked too.
    session->stopSession();
    session->waitForQueue();
    mainQueue->drain();

    ASSERT_GE(frames.size(), 20u);
    EXPECT_EQ(handedOverHere, 0) << "pictures come on the camera's thread, not the main one";
    EXPECT_EQ(session->state(), ICameraSession::State::ready);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& frame = *frames[i];
        // Two planes mean full-size luma and one plane of interleaved chroma, halved in both
        // directions: 320x240 pairs for a 640x480 picture.
        ASSERT_EQ(frame.planes.size(), 2u);
        EXPECT_TRUE(frame.planesWritable) << "the recorder's alone, to draw over where it lies";
        EXPECT_EQ(frame.width, 640);
        EXPECT_EQ(frame.height, 480);
        EXPECT_EQ(frame.planes[1].width, 320);
        EXPECT_EQ(frame.planes[1].height, 240);
        ASSERT_TRUE(frame.presentationTime);
        EXPECT_NEAR(*frame.presentationTime, started, 10.0)
            << "capture times are on the host clock";
        // Times and counters must both rise strictly, which rules out repeated and reordered
        // pictures. A gap in the counter is allowed, since a dropped picture leaves one.
        if (i > 0) {
            EXPECT_GT(*frame.presentationTime, *frames[i - 1]->presentationTime);
            EXPECT_GT(TestPattern::readLuma(frame.planes[0].data, frame.planes[0].bytesPerRow),
                      TestPattern::readLuma(frames[i - 1]->planes[0].data,
                                            frames[i - 1]->planes[0].bytesPerRow));
        }
    }
    // 15 frames per second, as configured. Frames the session drops when the machine is busy
    // still count at the source, so the rate is the counter's advance over the capture times.
    const double span = *frames.back()->presentationTime - *frames.front()->presentationTime;
    // With nothing dropped, 20 pictures advance the counter by 19 over 19/15 s, which gives 15.
    // With one dropped in between, it is 20 over 20/15 s, and the result is still 15. Dividing the
    // number of pictures received by the time would fall with each drop.
    const auto counted =
        TestPattern::readLuma(frames.back()->planes[0].data, frames.back()->planes[0].bytesPerRow) -
        TestPattern::readLuma(frames.front()->planes[0].data,
                              frames.front()->planes[0].bytesPerRow);
    EXPECT_NEAR(counted / span, 15.0, 0.5);
    ASSERT_FALSE(sounds.empty());
    EXPECT_EQ(sounds.front()->channels, 1);
    EXPECT_GT(sounds.front()->sampleRate, 0);
    EXPECT_GT(sounds.front()->frameCount, 0u);
}

TEST(FileCameraTest, ReplaysAMovieAtThePresetSizeInRealTime) {
    testing::TemporaryDirectory home;
    const auto movie = home.path() / "drive.mov";
    // Twenty pictures leave room beyond the eight the test waits for. Their small size also makes
    // the 640 wide result below proof of scaling.
    ASSERT_TRUE(testing::makeTestMovie(movie, 20));  // 2 s at 10 fps, 160x120
    const CaptureSources sources{*CameraSource::parse("file:" + movie.string()),
                                 *MicrophoneSource::parse("none")};
    auto mainQueue = std::make_shared<ManualMainQueue>();
    auto session = CameraSession::make(std::make_shared<GstCaptureBackend>(sources),
                                       std::make_shared<CameraCaptureDevice>(sources), mainQueue,
                                       CameraPosition::back, PixelFormat::rgb);
    std::vector<SampleBufferRef> frames;
    auto observer = std::make_shared<int>();
    session->videoBufferObserver().subscribe(
        observer, false,
        onTestThread(mainQueue, [&](const SampleBufferRef& buffer) { frames.push_back(buffer); }));
    VideoConfiguration config;
    config.resolution = VideoResolution::_480p;
    config.frameRate = 10;
    session->configure(config);
    session->startSession();
    const double started = MediaClock::now();
    while (frames.size() < 8 && MediaClock::now() - started < 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        mainQueue->drain();
    }
    // Read before the session is stopped, so the time it takes to shut down cannot make the replay
    // look slower than it was.
    const double elapsed = MediaClock::now() - started;
    session->stopSession();
    session->waitForQueue();
    ASSERT_GE(frames.size(), 8u);
    EXPECT_EQ(frames[0]->width, 640);
    // Packed RGB lies in a single plane, unlike the luma and chroma planes of the other tests.
    EXPECT_EQ(frames[0]->planes.size(), 1u);
    // Eight pictures span seven intervals of 0.1 s, so about 0.7 s; the limit of 0.5 s leaves some
    // slack. A file read as fast as it can be decoded would finish well below it.
    EXPECT_GT(elapsed, 0.5) << "eight frames at 10 fps take most of a second, not an instant";
}

// A camera faster than the session asks is brought down to the asked rate; one at that rate
// loses no picture to clock jitter.
TEST(FileCameraTest, PicturesComeAtTheAskedRateAtMost) {
    struct Case {
        int movieRate;
        double interval;  // seconds expected between pictures, at 30 asked
    };
    testing::TemporaryDirectory home;
    // The asked rate is a ceiling and not a target: 60 is halved to 30, 30 passes unchanged, and
    // 15 stays at 15 with no pictures repeated to fill up.
    for (const Case c : {Case{60, 1.0 / 30}, Case{30, 1.0 / 30}, Case{15, 1.0 / 15}}) {
        SCOPED_TRACE(std::to_string(c.movieRate) + " fps");
        const auto movie = home.path() / (std::to_string(c.movieRate) + ".avi");
        // Three seconds of pictures at each rate. The slowest case needs the most time: 31
        // pictures at 15 per second span 2 s, and its movie holds 45.
        ASSERT_TRUE(testing::encodeMovie(
            movie, "videotestsrc num-buffers=" + std::to_string(c.movieRate * 3) +
                       " ! video/x-raw,width=320,height=240,framerate=" +
                       std::to_string(c.movieRate) + "/1 ! jpegenc ! avimux ! filesink name=sink"));
        const CaptureSources sources{*CameraSource::parse("file:" + movie.string()),
                                     *MicrophoneSource::parse("none")};
        auto backend = std::make_shared<GstCaptureBackend>(sources);
        backend->setPlanarChroma(true);
        auto mainQueue = std::make_shared<ManualMainQueue>();
        auto session = CameraSession::make(backend, std::make_shared<CameraCaptureDevice>(sources),
                                           mainQueue, CameraPosition::back, PixelFormat::yCbCr);
        std::vector<double> times;
        auto observer = std::make_shared<int>();
        session->videoBufferObserver().subscribe(
            observer, false, onTestThread(mainQueue, [&](const SampleBufferRef& buffer) {
                // The time is optional, so a picture without one is left out instead of being
                // dereferenced; the loop below then counts only timed pictures.
                if (buffer->presentationTime) {
                    times.push_back(*buffer->presentationTime);
                }
            }));
        VideoConfiguration config;
        config.resolution = VideoResolution::_480p;
        config.frameRate = 30;
        session->configure(config);
        session->startSession();
        const double started = MediaClock::now();
        // Thirty-one pictures, because the mean below reads index 30: from index 10 to index 30
        // there are exactly 20 intervals.
        while (times.size() < 31 && MediaClock::now() - started < 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            mainQueue->drain();
        }
        session->stopSession();
        session->waitForQueue();
        ASSERT_GE(times.size(), 31u);
        // From the tenth picture on: a file camera's start is no steady state.
        const double mean = (times[30] - times[10]) / 20;
        // At 30 per second the mean has to lie between 0.0300 and 0.0367 s. A 60 fps movie let
        // through without a limit would give 0.0167 s and fail.
        EXPECT_NEAR(mean, c.interval, c.interval * 0.1);
    }
}

// The count covers the whole process, all its threads included, and only ever grows, so one
// reading means nothing alone and callers take the difference of two. Minor faults are those
// served without disk access, such as the first touch of a fresh page.
long minorPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Every kind of camera a decoder stands behind (raw frames read from a movie file are not
// here: the demuxer reads each into new memory, where a raw camera's own buffers are mapped): once
// it runs, its frames arrive in memory that is used again, not in fresh pages (a 1280×720 frame in
// new memory is 338 of them). The recorder's own allocator settings are in force (frames of this
// size are past its threshold for memory of their own), and frames are held a while as the
// encoder holds them. Each is the recorder's alone, to draw the overlay over where it lies.
TEST(FileCameraTest, DecodedFramesArriveInReusedMemory) {
    // Called before the first movie is made or any pipeline is built, so the frame allocations
    // measured below happen under these settings.
    keepResidentMemoryFlat();
    struct Camera {
        const char* name;
        const char* file;
        const char* encodeAndMux;
        // Holds each picture it outputs as long as its own reference picture lives: its
        // pictures are shared.
        bool decoderKeepsItsPictures;
    };
    const Camera cameras[] = {
        {"H.264 (an IP or UVC H.264 camera)", "h264.mp4",
         "x264enc speed-preset=ultrafast key-int-max=30 ! h264parse ! qtmux", true},
        {"HEVC", "hevc.mkv",
         "x265enc speed-preset=ultrafast key-int-max=30 ! h265parse ! "
         "matroskamux",
         true},
        {"MJPEG (a USB camera)", "mjpeg.avi", "jpegenc ! avimux", false},
    };
    testing::TemporaryDirectory home;
    for (const Camera& camera : cameras) {
        const auto movie = home.path() / camera.file;
        // Ninety pictures reach past the 70th, where the second page fault reading is taken.
        ASSERT_TRUE(testing::makeCameraMovie(movie, 90, 1280, 720, camera.encodeAndMux));
        // Interleaved chroma (NV12, converted) and planar (I420, the decoder's own pictures).
        for (const bool planar : {false, true}) {
            SCOPED_TRACE(std::string(camera.name) + (planar ? ", I420" : ", NV12"));
            const CaptureSources sources{*CameraSource::parse("file:" + movie.string()),
                                         *MicrophoneSource::parse("none")};
            auto mainQueue = std::make_shared<ManualMainQueue>();
            auto backend = std::make_shared<GstCaptureBackend>(sources);
            backend->setPlanarChroma(planar);
            auto session =
                CameraSession::make(backend, std::make_shared<CameraCaptureDevice>(sources),
                                    mainQueue, CameraPosition::back, PixelFormat::yCbCr);
            std::deque<SampleBufferRef> held;
            int frames = 0;
            int framesWritable = 0;
            long faultsAtFrame30 = 0;
            long faultsAtFrame70 = 0;
            auto observer = std::make_shared<int>();
            session->videoBufferObserver().subscribe(
                observer, false, onTestThread(mainQueue, [&](const SampleBufferRef& buffer) {
                    // Counts the pictures that may be drawn over in place; the flag adds 0 or 1.
                    framesWritable += buffer->planesWritable;
                    held.push_back(buffer);
                    // At most three pictures stay referenced after each call. A pool therefore
                    // cannot hand the same memory out again at once, and reuse has to work with
                    // several frames in flight.
                    if (held.size() > 3) {
                        held.pop_front();
                    }
                    // The first 30 pictures are a warm-up in which pools and decoder take their
                    // memory and fault it in. Only the 40 pictures between the two readings are
                    // measured.
                    if (++frames == 30) {
                        faultsAtFrame30 = minorPageFaults();
                    } else if (frames == 70) {
                        faultsAtFrame70 = minorPageFaults();
                    }
                }));
            VideoConfiguration config;
            config.resolution = VideoResolution::_720p;
            config.frameRate = 30;
            session->configure(config);
            session->startSession();
            const double started = MediaClock::now();
            while (frames < 70 && MediaClock::now() - started < 20) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                mainQueue->drain();
            }
            session->stopSession();
            session->waitForQueue();
            held.clear();
            ASSERT_GE(frames, 70);
            // A 1280x720 picture with halved chroma is 1,382,400 bytes, or 338 pages of 4 KiB. The
            // limit allows fewer than 200 faults over all 40 pictures, so even one frame in
            // entirely fresh pages would break it.
            EXPECT_LT(static_cast<double>(faultsAtFrame70 - faultsAtFrame30) / 40, 5.0)
                << "page faults per frame";
            // Left out only for planar H.264 and HEVC, where the picture delivered is the
            // decoder's own and may still serve as its reference. Conversion to NV12 writes into
            // separate memory, and the MJPEG decoder keeps no picture, so those have to be
            // writable.
            if (!planar || !camera.decoderKeepsItsPictures) {
                // The first picture may still be shared with the sink's preroll.
                EXPECT_GE(framesWritable, frames - 1) << "pictures to draw over where they lie";
            }
        }
    }
}

// An IP camera on loopback, a real RTSP server: its picture arrives at the session's size, with
// credentials given apart from the address; a wrong password is a fault, not a silent camera.
TEST(IpCameraTest, DeliversTheStreamAndRefusesWrongCredentials) {
    // The server takes its credentials as plain text. The client's go into the URL, so they are
    // percent-encoded and end in the "@" that separates them from the host.
    struct Case {
        const char* name;
        const char* serverCredentials;
        const char* clientCredentials;
        bool delivers;
    };
    // The second case also checks decoding: the server knows "pass word" with a space, which a URL
    // carries as %20. The login fails if the encoded form is sent on unchanged.
    const Case cases[] = {
        {"open camera", "", "", true},
        {"camera asking for a password", "driver:pass word", "driver:pass%20word@", true},
        {"wrong password", "driver:pass word", "driver:guess@", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RtspCameraServer server(c.serverCredentials);
        ASSERT_TRUE(server.start());
        std::string url = server.url();
        url.insert(std::string("rtsp://").size(), c.clientCredentials);
        const auto camera = CameraSource::parse(url);
        ASSERT_TRUE(camera);
        GstCaptureBackend backend({*camera, *MicrophoneSource::parse("none")});
        // There is no main queue here: the backend calls the handlers directly on its own threads,
        // so this mutex guards both vectors.
        std::mutex mutex;
        std::vector<SampleBufferRef> frames;
        std::vector<CaptureFault> faults;
        // Handlers, input, output and preset are all in place before startRunning(), so that an
        // early fault or picture finds someone to receive it.
        backend.setFaultHandler([&](const CaptureFault& fault) {
            std::lock_guard lock(mutex);
            faults.push_back(fault);
        });
        ASSERT_TRUE(backend.addVideoInput(backend.defaultVideoDevice()));
        backend.addVideoOutput(PixelFormat::yCbCr, [&](SampleBufferRef frame) {
            std::lock_guard lock(mutex);
            // The stream runs on until it is stopped. Capping the vector keeps memory bounded and
            // lets the check below ask for exactly ten.
            if (frames.size() < 10) {
                frames.push_back(std::move(frame));
            }
        });
        backend.setPreset({640, 480});
        backend.startRunning();
        const double started = MediaClock::now();
        // Either outcome ends the wait: ten pictures, or a first fault. The refused login
        // therefore does not have to sit out the full 15 s.
        const auto settled = [&] {
            std::lock_guard lock(mutex);
            return frames.size() >= 10 || !faults.empty();
        };
        while (!settled() && MediaClock::now() - started < 15) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Stopped before the mutex is taken. A handler still running needs that mutex, so stopping
        // while holding it could wait for a thread that is itself waiting.
        backend.stopRunning();
        std::lock_guard lock(mutex);
        if (c.delivers) {
            ASSERT_EQ(frames.size(), 10u);
            // The message is evaluated only if the expectation fails, so front() is never called
            // on an empty vector.
            EXPECT_TRUE(faults.empty()) << faults.front().message;
            EXPECT_EQ(frames[0]->width, 640);
            EXPECT_EQ(frames[0]->height, 480);
            ASSERT_TRUE(frames[9]->presentationTime);
            // Shows that the times are on the host clock and not on one belonging to the stream or
            // the server.
            EXPECT_NEAR(*frames[9]->presentationTime, MediaClock::now(), 10.0);
        } else {
            // A refused login must give no picture at all and exactly one fault, so retries may
            // not report the same failure again.
            EXPECT_TRUE(frames.empty());
            ASSERT_EQ(faults.size(), 1u);
            EXPECT_EQ(faults[0].source, CaptureFault::Source::camera);
            EXPECT_EQ(faults[0].message.find("guess"), std::string::npos)
                << "no password in what is reported";
        }
    }
}

// A USB camera's MJPEG pictures span the full 0-255 range; what the recorder receives is in
// the 16-235 range its movies are labelled with, so that black and white stay black and white
// rather than clipping everything beyond them.
TEST(FileCameraTest, FullRangeCameraPicturesArriveInTheRecordedRange) {
    testing::TemporaryDirectory home;
    const auto movie = home.path() / "mjpeg.avi";
    // A JPEG's own values, as a camera writes them: a white bar (255) on black (0), in YCbCr, with
    // Cb and Cr at their ends (0 and 255).
    const auto raw = home.path() / "bar.i420";
    {
        // I420 layout: 307,200 bytes of luma, then 76,800 of Cb and 76,800 of Cr, 460,800 in all.
        // Filling with zero already gives black luma and Cb at its lower end.
        std::vector<std::uint8_t> picture(640 * 480 * 3 / 2, 0);
        for (int row = 0; row < 480; ++row) {
            for (int column = 0; column < 640; ++column) {
                // The bar covers columns 256 to 383. Both edges are multiples of 16, so no JPEG
                // block straddles black and white and the flat values survive encoding.
                picture[row * 640 + column] = column >= 256 && column < 384 ? 255 : 0;
            }
        }
        // Starts at byte 384,000, behind luma and Cb, and so sets the Cr plane alone to 255.
        std::fill(picture.begin() + 640 * 480 + 320 * 240, picture.end(), 255);
        // The stream is closed at the end of this inner block, which flushes the file before the
        // encoder below opens it.
        std::ofstream out(raw, std::ios::binary);
        for (int frame = 0; frame < 30; ++frame) {
            out.write(reinterpret_cast<const char*>(picture.data()),
                      static_cast<std::streamsize>(picture.size()));
        }
    }
    // The raw file has no header, so the parser has to be told size, format and rate. Thirty
    // pictures make one second of movie.
    ASSERT_TRUE(testing::encodeMovie(
        movie, "filesrc location=" + raw.string() +
                   " ! rawvideoparse width=640 height=480 format=i420 framerate=30/1 "
                   "! jpegenc quality=100 ! avimux ! filesink name=sink"));
    const CaptureSources sources{*CameraSource::parse("file:" + movie.string()),
                                 *MicrophoneSource::parse("none")};
    for (const bool planar : {false, true}) {
        SCOPED_TRACE(planar ? "I420" : "NV12");
        GstCaptureBackend backend(sources);
        backend.setPlanarChroma(planar);
        std::mutex mutex;
        std::vector<SampleBufferRef> frames;
        ASSERT_TRUE(backend.addVideoInput(backend.defaultVideoDevice()));
        backend.addVideoOutput(PixelFormat::yCbCr, [&](SampleBufferRef frame) {
            std::lock_guard lock(mutex);
            frames.push_back(std::move(frame));
        });
        backend.setPreset({640, 480});
        backend.startRunning();
        const double started = MediaClock::now();
        while (MediaClock::now() - started < 10) {
            {
                // The lock lasts only for the size check. Sleeping with it held would block the
                // capture thread in its handler.
                std::lock_guard lock(mutex);
                if (frames.size() >= 3) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Again the backend is stopped first and the mutex taken afterwards, since its handler
        // takes the same one.
        backend.stopRunning();
        std::lock_guard lock(mutex);
        ASSERT_GE(frames.size(), 3u);
        const SampleBuffer& frame = *frames[2];
        ASSERT_EQ(frame.planes.size(), planar ? 3u : 2u);
        // The commonest value of every `step`th byte from `first` in a plane's rows, between
        // `from` and `to`.
        const auto commonest = [](const PlaneView& plane, int first, int step, int from, int to) {
            std::array<int, 256> histogram{};
            // A step of 2 means interleaved chroma, whose width counts Cb and Cr pairs: 320 pairs
            // are 640 bytes. The start offset then picks the component, 0 for Cb and 1 for Cr.
            // Rows advance by bytesPerRow, so any padding behind the pixels is not counted.
            const int bytes = plane.width * (step == 2 ? 2 : 1);
            for (int row = 0; row < plane.height; ++row) {
                for (int column = first; column < bytes; column += step) {
                    ++histogram[plane.data[row * plane.bytesPerRow + column]];
                }
            }
            // The upper bound is exclusive, and the result is counted from the histogram's start,
            // so it is the byte value itself even when the search begins at 128. Of equally common
            // values the lowest wins.
            return static_cast<int>(
                std::max_element(histogram.begin() + from, histogram.begin() + to) -
                histogram.begin());
        };
        // Each half of the range is searched apart, because black fills 512 of 640 columns and
        // would win a single search. Scaling by 219/255 and adding 16 takes 0 to 16 and 255 to
        // 235; unconverted values would miss both by far more than 4.
        EXPECT_NEAR(commonest(frame.planes[0], 0, 1, 0, 128), 16, 4) << "black";
        EXPECT_NEAR(commonest(frame.planes[0], 0, 1, 128, 256), 235, 4) << "white";
        const int cb = planar ? commonest(frame.planes[1], 0, 1, 0, 256)
                              : commonest(frame.planes[1], 0, 2, 0, 256);
        const int cr = planar ? commonest(frame.planes[2], 0, 1, 0, 256)
                              : commonest(frame.planes[1], 1, 2, 0, 256);
        // Chroma has a wider range than luma: scaled by 224/255 around 128, 0 becomes about 16 and
        // 255 about 240.
        EXPECT_NEAR(cb, 16, 4) << "Cb";
        EXPECT_NEAR(cr, 240, 4) << "Cr";
    }
}

TEST(CaptureFormatsTest, CameraCapsBecomeFormatsWithTheirRates) {
    ensureGstInitialized();
    GstCaps* caps = gst_caps_from_string(
        "video/x-raw, format=YUY2, width=1280, height=720, framerate=(fraction){ 10/1, 5/1 }; "
        "image/jpeg, width=1920, height=1080, framerate=(fraction)[ 1/1, 30/1 ]; "
        "video/x-raw, format=YUY2, width=640, height=480, framerate=(fraction)30000/1001; "
        "video/x-raw, format=NV12, width=[ 16, 4096 ], height=[ 16, 4096 ]");
    // The formats are used after the caps are released, so they must not point into them.
    const auto formats = captureFormatsFromCaps(caps);
    gst_caps_unref(caps);
    ASSERT_EQ(formats.size(), 3u) << "a size range is no format";
    EXPECT_EQ(formats[0].description, "video/x-raw YUY2 1280x720");
    EXPECT_DOUBLE_EQ(formats[0].maxFrameRate(), 10);
    // The caps list 10 before 5, yet the first range starts at 5.
    EXPECT_DOUBLE_EQ(formats[0].frameRateRanges[0].minFrameRate, 5);
    // The two spaces are expected: JPEG caps carry no format field, so the text between type and
    // size is empty.
    EXPECT_EQ(formats[1].description, "image/jpeg  1920x1080");
    EXPECT_DOUBLE_EQ(formats[1].maxFrameRate(), 30);
    EXPECT_NEAR(formats[2].maxFrameRate(), 29.97, 0.001);
}

// A real negotiation against a source that offers only what a camera's caps say: the rate
// asked for the camera is one it gives, and the picture reaches the sink at the setting's rate
// or below. Rates a camera lists one by one never become a range to pick any rate from.
TEST(CaptureFormatsTest, TheCameraIsAskedForARateItGives) {
    ensureGstInitialized();
    struct Case {
        const char* offered;
        std::pair<int, int> asked;
        const char* askedCamera;  // the rate in the caps asked of the camera, "" for none
    };
    // The expected choice is the lowest offered rate that is not below the asked one: 7 gives 10
    // from the list, 15 from the range 15 to 30, and 7 itself from 1 to 30. If a list or single
    // rate stays below, its highest is taken, as 15 for 30. A range ending below the asked rate
    // puts no rate in the caps.
    const Case cases[] = {
        {"framerate=(fraction){ 30/1, 25/1, 20/1, 15/1, 10/1, 5/1 }", {7, 1}, "10/1"},
        {"framerate=(fraction){ 30/1, 25/1, 20/1, 15/1, 10/1, 5/1 }", {30, 1}, "30/1"},
        {"framerate=(fraction){ 15/1, 10/1 }", {30, 1}, "15/1"},
        {"framerate=(fraction)[ 15/1, 30/1 ]", {7, 1}, "15/1"},
        {"framerate=(fraction)[ 1/1, 30/1 ]", {7, 1}, "7/1"},
        {"framerate=(fraction)[ 1/1, 10/1 ]", {30, 1}, ""},
        {"framerate=(fraction)30000/1001", {15, 1}, "30000/1001"},
    };
    for (const auto& [offered, asked, askedCamera] : cases) {
        SCOPED_TRACE(offered);
        const std::string offeredCaps =
            std::string("video/x-raw,format=YUY2,width=320,height=240,") + offered;
        GstCaps* caps = gst_caps_from_string(offeredCaps.c_str());
        const auto formats = captureFormatsFromCaps(caps);
        gst_caps_unref(caps);
        ASSERT_EQ(formats.size(), 1u);
        const std::string asking = cameraCaps(formats[0], asked);
        const auto rateAt = asking.find(",framerate=");
        // The text ",framerate=" is 11 characters long. The rest of the string is compared, so the
        // rate has to be the last field of the caps.
        EXPECT_EQ(rateAt == std::string::npos ? "" : asking.substr(rateAt + 11), askedCamera);

        // The first capsfilter plays the camera and offers nothing but the listed rates, so asking
        // for another one makes negotiation fail with an error on the bus. Behind it videorate
        // only drops pictures, down to the asked rate. Three buffers make the stream end by
        // itself.
        const std::string description =
            "videotestsrc num-buffers=3 ! capsfilter caps=\"" + offeredCaps + "\" ! " + asking +
            " ! videoconvert ! videorate drop-only=true max-rate=" + std::to_string(asked.first) +
            " ! fakesink";
        // The parser may set an error and still return a pipeline, so the error is cleared on the
        // successful path as well; clearing a null one does nothing.
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
        ASSERT_TRUE(pipeline) << (error ? error->message : "");
        g_clear_error(&error);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        // Returns null on timeout; otherwise the message belongs to the caller, who releases it
        // below.
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        ASSERT_TRUE(message) << "neither the end nor an error within 10 s";
        std::string failure;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* problem = nullptr;
            gst_message_parse_error(message, &problem, nullptr);
            // The text is copied into the string before the error that owns it is freed.
            failure = problem ? problem->message : "error";
            g_clear_error(&problem);
        }
        EXPECT_EQ(failure, "") << description;
        gst_message_unref(message);
        gst_object_unref(bus);
        // GStreamer requires an element to be in the NULL state before its last reference goes, so
        // this comes before the unref.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}

TEST(CaptureFormatsTest, MissingCameraIsNoDevice) {
    // Parsing looks only at the form of the address, so it succeeds for a device that does not
    // exist. The absence shows when the backend is asked for its device.
    GstCaptureBackend backend({*CameraSource::parse("v4l2:/dev/trovix-no-such-camera"),
                               *MicrophoneSource::parse("none")});
    EXPECT_EQ(backend.defaultVideoDevice(), nullptr);
    EXPECT_FALSE(backend.defaultAudioDevicePosition());
}

}  // namespace
}  // namespace trovix
