#pragma once

#include <gst/video/video-info.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Media/IAssetWriter.h"

typedef struct _GstElement GstElement;
typedef struct _GstAppSrc GstAppSrc;
typedef struct _GstBuffer GstBuffer;
typedef struct _GstBufferPool GstBufferPool;
typedef struct _GstCaps GstCaps;
typedef struct _GstSegment GstSegment;

namespace trovix {

// The picture encoder of a whole recording: appsrc → (converter) → encoder → parser → appsink,
// started once and shared by the segments that follow one another, so that a boundary builds
// no encoder and frees none (each x264 instance holds tens of megabytes at 1080p). A segment
// joins when the one before it has taken its last picture; its first picture is made a key
// frame, and the coded pictures come back to it in its own file's time. The stage drains (end
// of stream) once its newest segment has finished and no next one joined within a moment:
// that is the end of a recording, and the next recording builds a new stage. It drains too when
// a finished segment's last pictures wait in the encoder while no picture comes (a camera that
// stalls at a boundary): the finished file is completed at once, and the next segment, which
// has nothing on this stage yet, starts on a new one.
class GstEncoderStage final {
public:
    // Where one segment's coded pictures go. Called on the encoder's streaming thread (write,
    // end) or its watcher thread (end, fail); `write` takes the buffer.
    struct Output {
        std::function<void(GstBuffer* coded, GstCaps* caps)> write;
        std::function<void()> end;  // every picture the segment pushed has been written
        std::function<void(const std::string& reason)> fail;
    };
    using Segment = std::uint64_t;
    enum class Push {
        accepted,
        refused,    // the segment finished, the stage failed, or the picture came too early
        elsewhere,  // the stage drained before the segment's first picture: use a new stage
    };

    // Built with the first of `encoders` that opens, and playing; null with `error` set when
    // none does. `firstFile` names the file in the log line that says which encoder it is.
    static std::shared_ptr<GstEncoderStage> start(const std::vector<std::string>& encoders,
                                                  const AssetVideoSettings& video,
                                                  const std::string& firstFile,
                                                  std::shared_ptr<ILogWriter> logger,
                                                  std::string& error);
    ~GstEncoderStage();

    const AssetVideoSettings& settings() const { return video_; }
    // The planes of one I420 picture as the encoder reads them.
    const GstVideoInfo& frameLayout() const { return frameLayout_; }
    // Buffers for pictures that must be copied or converted, made when first needed.
    GstBufferPool* framePool() const { return framePool_; }

    // A segment joins; absent when the stage is closing or failed, or when a segment on it
    // still takes pictures (the new one then needs a stage of its own).
    std::optional<Segment> attach(Output output);
    // Whether the encoder's queue has room for a picture.
    bool hasRoom() const;
    // Hands `frame` to the encoder as the segment's picture at `hostTime`, which is `fileTime`
    // into its file. The frame is taken, unless the answer is `elsewhere`.
    Push push(Segment segment, GstBuffer* frame, double hostTime, std::uint64_t fileTime);
    // The segment's last picture has been pushed; its output ends once that picture is
    // written. False when the stage let the segment go before it pushed anything (its output
    // is then the caller's to end).
    bool finish(Segment segment);
    // The segment goes without finishing: nothing more is written to it.
    void detach(Segment segment);

private:
    struct Route {
        Segment id = 0;
        Output output;
        std::optional<std::uint64_t> first;  // stage time of the first picture pushed
        std::uint64_t last = 0;              // stage time of the last picture pushed
        std::int64_t shift = 0;              // stage time − file time
        bool finished = false;
    };

    GstEncoderStage(std::shared_ptr<ILogWriter> logger, const AssetVideoSettings& video);
    static GstElement* build(const std::string& encoder, const AssetVideoSettings& video,
                             std::string& error);
    void watch();
    // With mutex_ held: a finished segment waits for its last pictures and nothing comes.
    bool stalled() const;
    bool awaitingLastPictures() const;
    std::optional<std::chrono::steady_clock::time_point> nextLookLocked() const;
    // With mutex_ held: no segment joins any more, and the encoder gives back what it holds.
    void drainLocked();
    void route(GstBuffer* coded, GstCaps* caps, const GstSegment* segment);
    // With mutex_ held: ends and forgets the finished segments whose pictures are all written;
    // their outputs go to `gone`, to be destroyed after the lock is released.
    void endWrittenRoutes(std::vector<Output>& gone);
    std::deque<Route>::iterator find(Segment segment);
    void closeAll(const std::optional<std::string>& failure);

    std::shared_ptr<ILogWriter> logger_;
    AssetVideoSettings video_;
    std::string encoderName_;
    GstElement* pipeline_ = nullptr;
    GstElement* encoder_ = nullptr;
    GstAppSrc* source_ = nullptr;
    GstBufferPool* framePool_ = nullptr;
    GstVideoInfo frameLayout_{};
    guint64 sourceLimit_ = 0;

    mutable std::mutex mutex_;
    std::deque<Route> routes_;      // guarded by mutex_, in the order the segments joined
    Segment nextSegment_ = 0;       // guarded by mutex_
    std::optional<double> origin_;  // guarded by mutex_: host time of stage time 0
    std::optional<std::uint64_t> lastPushed_;                       // guarded by mutex_
    std::optional<std::uint64_t> lastWritten_;                      // guarded by mutex_
    std::chrono::steady_clock::time_point lastPushAt_;              // guarded by mutex_
    std::optional<std::chrono::steady_clock::time_point> drainAt_;  // guarded by mutex_
    bool closing_ = false;                                          // guarded by mutex_
    bool failed_ = false;                                           // guarded by mutex_
    std::set<Segment> droppedUnstarted_;  // guarded by mutex_: to go on with another stage
};

// The recordings' encoding stages: a segment joins the newest one when its settings match and
// the segment before it has finished, else starts a new one.
class GstEncoderStages final {
public:
    explicit GstEncoderStages(std::shared_ptr<ILogWriter> logger) : logger_(std::move(logger)) {}

    // The stage `segment` was attached to; null with `error` set when no encoder opens.
    std::shared_ptr<GstEncoderStage> join(const std::vector<std::string>& encoders,
                                          const AssetVideoSettings& video, const std::string& file,
                                          GstEncoderStage::Output output,
                                          GstEncoderStage::Segment& segment, std::string& error);

private:
    std::shared_ptr<ILogWriter> logger_;
    std::mutex mutex_;
    std::weak_ptr<GstEncoderStage> newest_;  // guarded by mutex_
};

}  // namespace trovix
