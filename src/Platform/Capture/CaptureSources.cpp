#include "Platform/Capture/CaptureSources.h"

namespace trovix {
namespace {

// The rest of `text` after `prefix`, when it starts so and something follows.
std::optional<std::string_view> after(std::string_view text, std::string_view prefix) {
    if (text.size() > prefix.size() && text.starts_with(prefix)) {
        return text.substr(prefix.size());
    }
    return std::nullopt;
}

}  // namespace

std::optional<CameraSource> CameraSource::parse(std::string_view text) {
    if (text == "test") {
        return CameraSource{Kind::test, {}};
    }
    if (const auto path = after(text, "file:")) {
        return CameraSource{Kind::file, std::filesystem::path(*path)};
    }
    if (const auto node = after(text, "v4l2:")) {
        return CameraSource{Kind::v4l2, std::filesystem::path(*node)};
    }
    return std::nullopt;
}

std::string CameraSource::text() const {
    switch (kind) {
        case Kind::test:
            return "test";
        case Kind::file:
            return "file:" + path.string();
        case Kind::v4l2:
            return "v4l2:" + path.string();
    }
    return "test";
}

std::optional<MicrophoneSource> MicrophoneSource::parse(std::string_view text) {
    if (text == "none") {
        return MicrophoneSource{Kind::none, {}};
    }
    if (text == "test") {
        return MicrophoneSource{Kind::test, {}};
    }
    if (text == "pulse") {
        return MicrophoneSource{Kind::pulse, {}};
    }
    if (const auto device = after(text, "alsa:")) {
        return MicrophoneSource{Kind::alsa, std::string(*device)};
    }
    return std::nullopt;
}

std::string MicrophoneSource::text() const {
    switch (kind) {
        case Kind::none:
            return "none";
        case Kind::test:
            return "test";
        case Kind::pulse:
            return "pulse";
        case Kind::alsa:
            return "alsa:" + device;
    }
    return "none";
}

}  // namespace trovix
