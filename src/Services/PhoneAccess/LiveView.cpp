#include "Services/PhoneAccess/LiveView.h"

#include "Platform/Graphics/JpegEncoder.h"

namespace trovix {
namespace {

constexpr int kJpegQuality = 70;
// A frame asked for and not delivered (nothing is recorded, the camera is away) is asked again
// after this long.
constexpr auto kUnansweredAsk = std::chrono::seconds(2);

}  // namespace

LiveView::LiveView(AskForFrame askForFrame, double framesPerSecond, int maxWidth,
                   std::chrono::milliseconds maxAge)
    : askForFrame_(std::move(askForFrame)),
      interval_(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / framesPerSecond))),
      maxWidth_(maxWidth),
      maxAge_(maxAge) {}

std::uint64_t LiveView::framesAsked() const {
    std::lock_guard lock(mutex_);
    return framesAsked_;
}

void LiveView::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

void LiveView::delivered(std::shared_ptr<const I420Image> frame) {
    {
        std::lock_guard lock(mutex_);
        unencoded_ = std::move(frame);
        asking_ = false;
    }
    changed_.notify_all();
}

std::optional<LiveView::Picture> LiveView::next(std::uint64_t after,
                                                std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (true) {
        if (closed_) {
            return std::nullopt;
        }
        const auto now = Clock::now();
        if (latest_.sequence > after && now - latestMade_ <= maxAge_) {
            return latest_;
        }
        if (unencoded_ && !encoding_) {
            // One viewer encodes; the others wait for its picture.
            auto frame = std::move(unencoded_);
            encoding_ = true;
            lock.unlock();
            auto jpeg = std::make_shared<const std::string>(encodeJpeg(*frame, kJpegQuality));
            lock.lock();
            encoding_ = false;
            if (!jpeg->empty()) {
                latest_ = {latest_.sequence + 1, std::move(jpeg)};
                latestMade_ = Clock::now();
            }
            changed_.notify_all();
            continue;
        }
        const bool askAnswered = !asking_ || now - lastAsk_ >= kUnansweredAsk;
        if (!encoding_ && askAnswered && now - lastAsk_ >= interval_) {
            asking_ = true;
            lastAsk_ = now;
            ++framesAsked_;
            std::weak_ptr<LiveView> weak = weak_from_this();
            lock.unlock();
            askForFrame_({static_cast<double>(maxWidth_), static_cast<double>(maxWidth_)},
                         [weak](std::shared_ptr<const I420Image> frame) {
                             if (auto self = weak.lock()) {
                                 self->delivered(std::move(frame));
                             }
                         });
            lock.lock();
            continue;
        }
        if (now >= deadline) {
            return std::nullopt;
        }
        // Woken by a delivery or a picture; else when the next ask is due.
        const auto due = encoding_ ? deadline
                         : asking_ ? lastAsk_ + kUnansweredAsk
                                   : lastAsk_ + interval_;
        changed_.wait_until(lock, std::min(deadline, due));
    }
}

}  // namespace trovix
