#include "Platform/Capture/CaptureSources.h"

#include <algorithm>
#include <cctype>

namespace trovix {
namespace {

// The rest of `text` after `prefix`, when it starts so and something follows.
std::optional<std::string_view> after(std::string_view text, std::string_view prefix) {
    if (text.size() > prefix.size() && text.starts_with(prefix)) {
        return text.substr(prefix.size());
    }
    return std::nullopt;
}

// `%XX` escapes decoded; absent when one is malformed.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            return std::nullopt;
        }
        decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return decoded;
}

// "rtsp://user:password@host:port/path": the credentials apart from the address.
std::optional<CameraSource> rtspSource(std::string_view text) {
    const auto scheme = text.find("://");
    const auto authorityEnd = text.find_first_of("/?#", scheme + 3);
    const std::string_view authority =
        text.substr(scheme + 3, authorityEnd == std::string_view::npos ? std::string_view::npos
                                                                       : authorityEnd - scheme - 3);
    auto source = CameraSource::of(CameraSource::Kind::rtsp);
    source.url = std::string(text);
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view credentials = authority.substr(0, at);
        const auto colon = credentials.find(':');
        const auto user = percentDecoded(credentials.substr(0, colon));
        const auto password = percentDecoded(
            colon == std::string_view::npos ? std::string_view() : credentials.substr(colon + 1));
        if (!user || !password) {
            return std::nullopt;
        }
        source.user = *user;
        source.password = *password;
        source.url =
            std::string(text.substr(0, scheme + 3)) + std::string(text.substr(scheme + 3 + at + 1));
    }
    // A host is needed; a space or a control character would not survive as an address.
    const std::string_view host = authority.substr(at == std::string_view::npos ? 0 : at + 1);
    if (host.empty() || host.front() == ':' ||
        std::any_of(source.url.begin(), source.url.end(),
                    [](unsigned char c) { return c <= ' ' || c == 0x7f; })) {
        return std::nullopt;
    }
    return source;
}

}  // namespace

std::optional<CameraSource> CameraSource::parse(std::string_view text) {
    if (text == "test") {
        return of(Kind::test);
    }
    if (const auto path = after(text, "file:")) {
        return of(Kind::file, std::filesystem::path(*path));
    }
    if (const auto node = after(text, "v4l2:")) {
        return of(Kind::v4l2, std::filesystem::path(*node));
    }
    if (after(text, "rtsp://") || after(text, "rtsps://")) {
        return rtspSource(text);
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
        case Kind::rtsp: {
            if (user.empty()) {
                return url;
            }
            const auto scheme = url.find("://") + 3;
            return url.substr(0, scheme) + user + "@" + url.substr(scheme);
        }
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
