#pragma once

#include <optional>
#include <string>

namespace trovix {

enum class CompassDirection { N, NE, E, SE, S, SW, W, NW, unknown };

struct Coordinate {
    double latitude = 0;   // degrees, north positive
    double longitude = 0;  // degrees, east positive
    bool operator==(const Coordinate&) const = default;
};

// One location fix as the overlay uses it.
struct Location {
    Coordinate coordinate;
    std::optional<double> speed;  // metres per second; absent when the receiver gives none
    CompassDirection heading = CompassDirection::unknown;
    // Degrees clockwise from north, as the receiver gave it (the track keeps it); absent when
    // unknown.
    std::optional<double> course;
    // The receiver's speed with standing still kept (0), which `speed` leaves out as the overlay
    // shows it; absent when unknown. Metres per second.
    std::optional<double> groundSpeed = std::nullopt;
    bool operator==(const Location&) const = default;
};

// "N", "NE", ... ; "unknown" for the unknown case.
std::string caseName(CompassDirection direction);
// The direction of a course in degrees (0 = north, clockwise); `unknown` for a negative course,
// one above 360 or one that is not a number. The sectors are fixed, not all equally wide.
CompassDirection compassDirection(double course);
// Three lines: "coordinate: 37.7749 -122.4194", "speed: 13.9" (or "-"), "heading: NE".
std::string debugText(const Location& location);

}  // namespace trovix
