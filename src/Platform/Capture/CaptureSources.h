#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trovix {

// Where pictures come from: the built-in moving test picture, a movie replayed in real time
// as if it were a camera, a V4L2 device (USB or CSI camera) or an IP camera's RTSP stream.
// Written "test", "file:PATH", "v4l2:/dev/videoN", "rtsp://[USER[:PASSWORD]@]HOST[:PORT]/PATH"
// (or rtsps://).
struct CameraSource {
    enum class Kind { test, file, v4l2, rtsp };
    Kind kind = Kind::test;
    std::filesystem::path path;  // the movie or the device node
    // An IP camera's stream, its credentials taken out (and percent-decoded): they are given
    // to the RTSP client on their own, so the address can be shown and logged as it is.
    std::string url;
    std::string user;
    std::string password;

    static CameraSource of(Kind kind, std::filesystem::path path = {}) {
        CameraSource source;
        source.kind = kind;
        source.path = std::move(path);
        return source;
    }
    static std::optional<CameraSource> parse(std::string_view text);
    // As written, but for a password, which is never shown.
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
