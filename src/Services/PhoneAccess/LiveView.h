#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/I420Image.h"

namespace trovix {

// The composed picture for the phone page's live view, as JPEG, at most `framesPerSecond` and
// at most `maxWidth` pixels wide. A frame is asked of the compositor only while a viewer waits
// for one, so that nobody watching costs nothing; the viewers share each picture and encode it
// on their own threads, never on the compositor's.
class LiveView : public std::enable_shared_from_this<LiveView> {
public:
    using Deliver = std::function<void(std::shared_ptr<const I420Image>)>;
    // Asks the compositor for its next frame, scaled to fit the size; called from a viewer's
    // thread, delivering on the compositor's.
    using AskForFrame = std::function<void(Size fit, Deliver deliver)>;

    struct Picture {
        std::uint64_t sequence = 0;
        std::shared_ptr<const std::string> jpeg;
    };

    // A picture older than `maxAge` is never handed out: a phone that starts watching gets
    // the present, not what the last viewer saw.
    LiveView(AskForFrame askForFrame, double framesPerSecond = 5, int maxWidth = 640,
             std::chrono::milliseconds maxAge = std::chrono::seconds(1));

    // The first picture newer than `after` (a sequence; 0 for any), waiting for it until
    // `timeout`; nothing when none came.
    std::optional<Picture> next(std::uint64_t after, std::chrono::milliseconds timeout);
    std::uint64_t framesAsked() const;
    // Wakes every viewer and ends their waits for good: the server is stopping.
    void close();

private:
    void delivered(std::shared_ptr<const I420Image> frame);

    using Clock = std::chrono::steady_clock;
    const AskForFrame askForFrame_;
    const Clock::duration interval_;
    const int maxWidth_;
    const Clock::duration maxAge_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Picture latest_;
    Clock::time_point latestMade_{};
    std::shared_ptr<const I420Image> unencoded_;
    bool encoding_ = false;
    bool asking_ = false;
    bool closed_ = false;
    Clock::time_point lastAsk_{};
    std::uint64_t framesAsked_ = 0;
};

}  // namespace trovix
