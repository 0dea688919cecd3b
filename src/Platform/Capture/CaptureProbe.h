#pragma once

#include <filesystem>
#include <optional>

#include "Platform/Capture/CaptureSources.h"

namespace trovix {

// What capture this machine offers, asked in one place: the program's default sources and the
// permission answers use the same probes.
class CaptureProbe {
public:
    enum class NodeAccess { usable, refused, absent };

    // The first V4L2 node, /dev/video0 to /dev/video9, that opens.
    static std::optional<CameraSource> firstOpeningCamera();
    // Whether a device node opens for reading and writing (EACCES/EPERM: refused).
    static NodeAccess nodeAccess(const std::filesystem::path& node);
    // The sound server's socket: $PULSE_SERVER ("unix:PATH" or a path), else the user's
    // runtime folder's pulse/native.
    static std::optional<std::filesystem::path> soundServerSocket();
    // Whether the sound server accepts a connection on that socket.
    static bool soundServerAnswers();
};

}  // namespace trovix
