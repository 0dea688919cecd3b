#include "Platform/Media/GstSegmentFileSink.h"

#include <fcntl.h>
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "Core/Logging/LogMacros.h"
#include "Platform/Storage/CardFileSystem.h"

namespace trovix {

SegmentFile::SegmentFile(std::filesystem::path path, Options options,
                         std::shared_ptr<ILogWriter> logger)
    : path_(std::move(path)), options_(options), logger_(std::move(logger)) {
    thread_ = std::thread([this] { run(); });
}

SegmentFile::~SegmentFile() {
    close();
}

SegmentFile::Reservation SegmentFile::reserve(int fd, std::uint64_t bytes, bool allowTruncate) {
    const auto length = static_cast<off_t>(bytes);
    // Keeping the size: a file cut off by a crash ends where its data ends, with no tail of
    // reserved zeros (FAT's own driver offers only this mode).
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0) {
        return Reservation::fallocate;
    }
    if (::fallocate(fd, 0, 0, length) == 0) {
        return Reservation::fallocate;
    }
    if (allowTruncate && ::ftruncate(fd, length) == 0) {
        return Reservation::truncate;
    }
    return Reservation::none;
}

void SegmentFile::write(GstBuffer* buffer, std::uint64_t offset) {
    const auto size = static_cast<std::uint64_t>(gst_buffer_get_size(buffer));
    // Frames are refused from the backlog's limit on (overLimit); what was already encoded by
    // then still comes, and is taken up to twice the limit before the muxer waits.
    const std::uint64_t hardLimit = options_.backlogLimit * 2;
    std::unique_lock lock(mutex_);
    if (backlog_.load() + size > hardLimit && !queue_.empty()) {
        const auto began = std::chrono::steady_clock::now();
        changed_.wait(lock, [&] {
            return closing_ || queue_.empty() || backlog_.load() + size <= hardLimit;
        });
        const double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (waited > longestWait_.load()) {
            longestWait_ = waited;
        }
    }
    queue_.push_back({gst_buffer_ref(buffer), offset});
    backlog_ += size;
    changed_.notify_all();
}

void SegmentFile::fail(const std::string& what) {
    if (!failed_.exchange(true)) {
        TROVIX_LOG_ERROR(
            logger_, what + " " + path_.filename().string() + " failed: " + std::strerror(errno));
    }
}

void SegmentFile::run() {
    // Like a movie writer on any platform: the file must be new.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        fail("Creating");
    } else if (options_.expectedBytes > 0 && (!options_.reserveOnCardsOnly ||
                                              CardFileSystem::of(path_.parent_path()).fatFamily)) {
        reservation_ = reserve(fd_, options_.expectedBytes, options_.reserveByTruncate);
    }
    for (;;) {
        Chunk chunk{nullptr, 0};
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;  // closing, everything written
            }
            chunk = queue_.front();
            queue_.pop_front();
        }
        GstMapInfo map;
        std::uint64_t size = 0;
        if (gst_buffer_map(chunk.buffer, &map, GST_MAP_READ)) {
            size = map.size;
            std::size_t done = 0;
            while (done < map.size && !failed_) {
                const auto wrote = ::pwrite(fd_, map.data + done, map.size - done,
                                            static_cast<off_t>(chunk.offset + done));
                if (wrote < 0 && errno == EINTR) {
                    continue;
                }
                if (wrote <= 0) {
                    fail("Writing");
                    break;
                }
                done += static_cast<std::size_t>(wrote);
            }
            gst_buffer_unmap(chunk.buffer, &map);
        }
        gst_buffer_unref(chunk.buffer);
        if (chunk.offset + size > end_.load()) {
            end_ = chunk.offset + size;
        }
        afterWrite(chunk.offset, size);
        {
            std::lock_guard lock(mutex_);
            backlog_ -= size;
        }
        changed_.notify_all();
    }
}

// The muxer writes the file front to back, coming back only to its index at the head. Each
// step of `flushStep` bytes is sent to the device as it completes, and the step before it,
// by then written, leaves the page cache: a segment never holds more than two steps of dirty
// pages, and the device is written at an even pace rather than in the kernel's bursts.
void SegmentFile::afterWrite(std::uint64_t offset, std::uint64_t size) {
    if (options_.flushStep == 0 || failed_) {
        return;
    }
    if (offset != stepStart_ + stepBytes_) {
        return;  // the index at the head: small, rewritten in place
    }
    stepBytes_ += size;
    if (stepBytes_ < options_.flushStep) {
        return;
    }
    ::sync_file_range(fd_, static_cast<off_t>(stepStart_), static_cast<off_t>(stepBytes_),
                      SYNC_FILE_RANGE_WRITE);
    if (previousStepBytes_ > 0) {
        ::sync_file_range(
            fd_, static_cast<off_t>(previousStep_), static_cast<off_t>(previousStepBytes_),
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        ::posix_fadvise(fd_, static_cast<off_t>(previousStep_),
                        static_cast<off_t>(previousStepBytes_), POSIX_FADV_DONTNEED);
    }
    previousStep_ = stepStart_;
    previousStepBytes_ = stepBytes_;
    stepStart_ += stepBytes_;
    stepBytes_ = 0;
}

bool SegmentFile::close() {
    // The muxer's thread (at the end of the stream) and the writer's (stopping the pipeline)
    // may both close: the second waits until the first is done.
    std::lock_guard closing(closeMutex_);
    if (closed_) {
        return !failed_;
    }
    closed_ = true;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    if (fd_ < 0) {
        return false;
    }
    // The reservation beyond what the muxer wrote goes back to the volume.
    if (reservation_ != Reservation::none &&
        ::ftruncate(fd_, static_cast<off_t>(end_.load())) != 0) {
        TROVIX_LOG_WARNING(
            logger_, "Trimming " + path_.filename().string() + " failed: " + std::strerror(errno));
    }
    if (::close(fd_) != 0) {
        fail("Closing");
    }
    fd_ = -1;
    return !failed_;
}

namespace {

struct SegmentSink {
    GstBaseSink parent;
    std::shared_ptr<SegmentFile>* file;
    guint64 position;
};

struct SegmentSinkClass {
    GstBaseSinkClass parent_class;
};

GType segmentSinkType();
gpointer segmentSinkParent = nullptr;

SegmentSink* asSink(gpointer object) {
    return reinterpret_cast<SegmentSink*>(object);
}

GstFlowReturn segmentSinkRender(GstBaseSink* base, GstBuffer* buffer) {
    auto* sink = asSink(base);
    auto& file = *sink->file;
    if (file->failed()) {
        GST_ELEMENT_ERROR(base, RESOURCE, WRITE, ("the segment's file cannot be written"),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    file->write(buffer, sink->position);
    sink->position += gst_buffer_get_size(buffer);
    return GST_FLOW_OK;
}

gboolean segmentSinkEvent(GstBaseSink* base, GstEvent* event) {
    auto* sink = asSink(base);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        // The muxer seeks by sending a byte segment starting where it writes next.
        if (segment->format == GST_FORMAT_BYTES) {
            sink->position = segment->start;
        }
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
        // The end of the stream is reported once the file is complete on the volume.
        if (!(*sink->file)->close()) {
            GST_ELEMENT_ERROR(base, RESOURCE, WRITE, ("the segment's file cannot be written"),
                              (nullptr));
        }
    }
    return GST_BASE_SINK_CLASS(segmentSinkParent)->event(base, event);
}

gboolean segmentSinkQuery(GstBaseSink* base, GstQuery* query) {
    if (GST_QUERY_TYPE(query) == GST_QUERY_SEEKING) {
        GstFormat format = GST_FORMAT_UNDEFINED;
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        gst_query_set_seeking(query, format, format == GST_FORMAT_BYTES, 0, -1);
        return TRUE;
    }
    return GST_BASE_SINK_CLASS(segmentSinkParent)->query(base, query);
}

gboolean segmentSinkStop(GstBaseSink* base) {
    (*asSink(base)->file)->close();
    return TRUE;
}

void segmentSinkFinalize(GObject* object) {
    delete asSink(object)->file;
    G_OBJECT_CLASS(segmentSinkParent)->finalize(object);
}

void segmentSinkClassInit(gpointer klass, gpointer) {
    segmentSinkParent = g_type_class_peek_parent(klass);
    auto* element = GST_ELEMENT_CLASS(klass);
    static GstStaticPadTemplate sinkTemplate =
        GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_set_static_metadata(element, "Segment file sink", "Sink/File",
                                          "Writes a segment behind the muxer", "Trovix");
    auto* base = GST_BASE_SINK_CLASS(klass);
    base->render = segmentSinkRender;
    base->event = segmentSinkEvent;
    base->query = segmentSinkQuery;
    base->stop = segmentSinkStop;
    G_OBJECT_CLASS(klass)->finalize = segmentSinkFinalize;
}

void segmentSinkInit(GTypeInstance* instance, gpointer) {
    auto* sink = asSink(instance);
    sink->file = nullptr;
    sink->position = 0;
    gst_base_sink_set_sync(GST_BASE_SINK(instance), FALSE);
    gst_base_sink_set_async_enabled(GST_BASE_SINK(instance), FALSE);
}

GType segmentSinkType() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(SegmentSinkClass);
        info.class_init = segmentSinkClassInit;
        info.instance_size = sizeof(SegmentSink);
        info.instance_init = segmentSinkInit;
        return g_type_register_static(GST_TYPE_BASE_SINK, "TrovixSegmentFileSink", &info,
                                      GTypeFlags(0));
    }();
    return type;
}

}  // namespace

GstElement* makeSegmentFileSink(std::shared_ptr<SegmentFile> file) {
    auto* element = GST_ELEMENT(g_object_new(segmentSinkType(), nullptr));
    asSink(element)->file = new std::shared_ptr<SegmentFile>(std::move(file));
    return element;
}

}  // namespace trovix
