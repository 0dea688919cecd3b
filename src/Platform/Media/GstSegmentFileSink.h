#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Core/Logging/ILogWriter.h"

typedef struct _GstElement GstElement;
typedef struct _GstBuffer GstBuffer;

namespace trovix {

// One segment's file, written behind the muxer on a thread of its own so that a card that
// pauses (its garbage collection takes 100 ms to over a second on cheap cards) holds up only
// this thread: the muxer hands over its buffers and goes on, up to `backlogLimit` bytes not
// yet written. The kernel's dirty pages of the file are bounded too: every few MiB written are
// sent to the device and dropped from the page cache, instead of piling up until the kernel's
// own limits throttle whoever writes next.
//
// On a FAT or exFAT volume the file is given its expected size as it opens, so that its
// clusters are allocated (and the allocation table written) once instead of at every few
// clusters of growth, and it is cut back to what the muxer wrote when it closes.
class SegmentFile {
public:
    enum class Reservation { none, fallocate, truncate };

    struct Options {
        std::uint64_t expectedBytes = 0;  // what the segment should take; 0: no reservation
        // Bytes not yet written from which frames are refused (see overLimit); the muxer waits
        // only past twice this.
        std::uint64_t backlogLimit = 32ull << 20;
        // Bytes written between two hand-overs to the device (0: left to the kernel).
        std::uint64_t flushStep = 4ull << 20;
        // Whether a file system without fallocate may reserve by growing the file. On a
        // driver that fills the grown part with zeros (exFAT through FUSE does) this writes the
        // segment twice, which costs the card more than the allocation-table writes it saves.
        bool reserveByTruncate = false;
        // Only on a FAT or exFAT volume (CardFileSystem), or on any.
        bool reserveOnCardsOnly = true;
    };

    // Creates the new file `path` on its own thread, as its first job: creating a file waits
    // on the volume, and a card busy with its own writes would hold up whoever starts the
    // segment. A file that cannot be created fails the writes queued for it.
    SegmentFile(std::filesystem::path path, Options options, std::shared_ptr<ILogWriter> logger);
    ~SegmentFile();
    SegmentFile(const SegmentFile&) = delete;
    SegmentFile& operator=(const SegmentFile&) = delete;

    // The muxer's thread: queues the buffer's bytes for `offset`; waits only when the backlog
    // is full.
    void write(GstBuffer* buffer, std::uint64_t offset);
    // Waits until everything queued is written, trims the reservation and closes the file.
    // False when a write failed.
    bool close();

    // Bytes queued but not yet written; any thread.
    std::uint64_t backlog() const { return backlog_.load(); }
    bool overLimit() const { return backlog_.load() >= options_.backlogLimit; }
    bool failed() const { return failed_.load(); }
    Reservation reservation() const { return reservation_.load(); }
    // The end of what the muxer wrote.
    std::uint64_t end() const { return end_.load(); }
    // How long the muxer's thread waited for room at the longest (seconds).
    double longestWait() const { return longestWait_.load(); }

    // Gives `fd` room for `bytes` without changing what the file holds: fallocate keeping the
    // size, else (when allowed) growing it. What was done.
    static Reservation reserve(int fd, std::uint64_t bytes, bool allowTruncate);

private:
    struct Chunk {
        GstBuffer* buffer;
        std::uint64_t offset;
    };
    void run();
    void afterWrite(std::uint64_t offset, std::uint64_t size);

    void fail(const std::string& what);

    int fd_ = -1;  // the writer thread's until close
    std::filesystem::path path_;
    Options options_;
    std::shared_ptr<ILogWriter> logger_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> queue_;  // guarded by mutex_
    bool closing_ = false;     // guarded by mutex_
    std::mutex closeMutex_;
    bool closed_ = false;  // guarded by closeMutex_
    std::atomic<std::uint64_t> backlog_{0};
    std::atomic<std::uint64_t> end_{0};
    std::atomic<bool> failed_{false};
    std::atomic<Reservation> reservation_{Reservation::none};
    std::atomic<double> longestWait_{0};
    // The writer thread's own: the range written since the last hand-over to the device.
    std::uint64_t stepStart_ = 0;
    std::uint64_t stepBytes_ = 0;
    std::uint64_t previousStep_ = 0;
    std::uint64_t previousStepBytes_ = 0;
    std::thread thread_;
};

// A sink element that writes what the muxer gives it through a SegmentFile, following the
// muxer's seeks (it rewrites its index at the head of the file). The element holds the file.
GstElement* makeSegmentFileSink(std::shared_ptr<SegmentFile> file);

}  // namespace trovix
