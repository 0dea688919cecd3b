#pragma once

#include <compare>
#include <filesystem>
#include <optional>
#include <set>

namespace trovix {

struct LoggerConfig {
    // Where lines go. Two destinations are equal when they are the same kind with equal paths.
    struct Destination {
        enum class Kind { file, console };

        static Destination file(std::optional<std::filesystem::path> url) {
            return {Kind::file, std::move(url)};
        }
        static Destination console() { return {Kind::console, std::nullopt}; }

        Kind kind;
        std::optional<std::filesystem::path> url;

        auto operator<=>(const Destination&) const = default;
    };

    bool isDebug = false;  // console output, synchronous writing, debug level
    std::set<Destination> destinations;
};

}  // namespace trovix
