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
    bool operator==(const Location&) const = default;
};

// "N", "NE", ... ; "unknown" for the unknown case.
std::string caseName(CompassDirection direction);

}  // namespace trovix
