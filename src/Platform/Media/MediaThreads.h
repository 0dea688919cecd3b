#pragma once

#include <string>

namespace trovix {

// The threads the picture encoder (x264's frame threads) and a camera's decoder (libav's
// frame threads) are given for the processors the process may use. Both are capped: every
// frame thread holds one more picture in flight, which is a frame's time of delay before the
// picture reaches its file (lost on a power cut, and counted in the segment's named length)
// and a picture's worth of memory. Measured at 1080p30 (superfast, no B-frames, 300 frames
// of moving bars on one machine): one x264 thread encodes 112 frames a second, two 244, three
// 349, four 423, six 395, eight 385, fifteen 349 (more than four buy nothing), while peak
// memory grows by about 25 MiB a thread (59 MiB with one, 139 with four, 413 with fifteen).
// Four threads keep a board whose cores are four times slower than that machine's at 30
// frames a second with 133 ms of delay. A camera's H.264 pictures decode in about 6 ms each
// on one thread, a fifth of a frame's time: a second thread saved no CPU on an H.264 camera at
// 1080p30 (bench/cameras-1080p, 15 processors: 0.361 s/s with two, 0.403 with one on a busier
// machine, FFmpeg beside them 0.376 and 0.414) but cost 24 MiB (259 against 235 MiB peak) and
// 120 more thread switches a second.
struct MediaThreads {
    static constexpr unsigned kMaxEncoderThreads = 4;
    static constexpr unsigned kMaxDecoderThreads = 1;

    unsigned usableProcessors = 1;
    unsigned encoderThreads = 1;
    unsigned decoderThreads = 1;

    static MediaThreads forProcessors(unsigned usable);
    // For the processors this process may use now (its affinity and CPU quota).
    static MediaThreads ofThisProcess();

    // "Processors: 15 usable; video encoder 4 threads, camera decoder 2 threads"
    std::string summary() const;
};

}  // namespace trovix
