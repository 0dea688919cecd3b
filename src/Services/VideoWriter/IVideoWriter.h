#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "Platform/Graphics/ITexture.h"
#include "Platform/Media/SampleBuffer.h"
#include "Utils/Settings/VideoConfiguration.h"

namespace trovix {

// Writes one segment at a time. `start` and `stop` run on the main thread; frames arrive on
// the compositor's completion thread and audio on the recording queue.
class IVideoWriter {
public:
    using Completion = std::function<void(const std::filesystem::path& finishedFile)>;

    virtual ~IVideoWriter() = default;

    virtual bool isRecording() const = 0;
    virtual bool start(const std::filesystem::path& fileURL, const VideoConfiguration& config) = 0;
    // A segment whose first picture was captured at `firstCapture` (host media clock), before
    // now: its frames are then given with their capture times (`writeVideoCaptured`).
    virtual bool startFrom(const std::filesystem::path& fileURL, const VideoConfiguration& config,
                           double firstCapture) {
        (void)firstCapture;
        return start(fileURL, config);
    }
    // The writer may hold the frame until its encoder has read it: a frame is not changed
    // while someone else holds it.
    virtual void writeVideo(const std::shared_ptr<const ITexture>& texture) = 0;
    // A frame timed by its capture, not by its arrival: one kept from before it could be written.
    virtual void writeVideoCaptured(const std::shared_ptr<const ITexture>& texture,
                                    double captureTime) {
        (void)captureTime;
        writeVideo(texture);
    }
    virtual void writeAudio(const SampleBuffer& sampleBuffer) = 0;
    // Returns at once; `completion` runs later on the main queue with the finished file.
    virtual void stop(Completion completion) = 0;
    // The open segment's encoder or file failed: it takes no more frames. Any thread.
    virtual bool hasFailed() const { return false; }
};

}  // namespace trovix
