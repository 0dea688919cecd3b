#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trovix {

// Where pictures come from: the built-in moving test picture, a movie replayed in real time
// as if it were a camera, or a V4L2 device (USB or CSI camera). Written "test", "file:PATH",
// "v4l2:/dev/videoN".
struct CameraSource {
    enum class Kind { test, file, v4l2 };
    Kind kind = Kind::test;
    std::filesystem::path path;  // the movie or the device node

    static std::optional<CameraSource> parse(std::string_view text);
    std::string text() const;
    bool operator==(const CameraSource&) const = default;
};

// Where sound comes from: a test tone, the PulseAudio/PipeWire server, an ALSA device, or
// nothing. Written "test", "pulse", "alsa:DEVICE", "none".
struct MicrophoneSource {
    enum class Kind { none, test, pulse, alsa };
    Kind kind = Kind::test;
    std::string device;  // ALSA only

    static std::optional<MicrophoneSource> parse(std::string_view text);
    std::string text() const;
    bool operator==(const MicrophoneSource&) const = default;
};

struct CaptureSources {
    CameraSource camera;
    MicrophoneSource microphone;
};

}  // namespace trovix
