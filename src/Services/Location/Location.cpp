#include "Services/Location/Location.h"

#include <array>
#include <charconv>
#include <cmath>

namespace trovix {

std::string caseName(CompassDirection direction) {
    static const std::array<const char*, 9> names = {"N",  "NE", "E",  "SE",     "S",
                                                     "SW", "W",  "NW", "unknown"};
    return names[static_cast<std::size_t>(direction)];
}

CompassDirection compassDirection(double course) {
    if (!(course >= 0 && course <= 360)) {
        return CompassDirection::unknown;
    }
    struct Sector {
        double below;
        CompassDirection direction;
    };
    static constexpr std::array<Sector, 8> sectors = {{{23, CompassDirection::N},
                                                       {69, CompassDirection::NE},
                                                       {114, CompassDirection::E},
                                                       {159, CompassDirection::SE},
                                                       {204, CompassDirection::S},
                                                       {249, CompassDirection::SW},
                                                       {294, CompassDirection::W},
                                                       {339, CompassDirection::NW}}};
    for (const auto& sector : sectors) {
        if (course < sector.below) {
            return sector.direction;
        }
    }
    return CompassDirection::N;  // 339 to 360
}

namespace {

// The shortest text that reads back as the same double.
std::string shortest(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string debugText(const Location& location) {
    return "coordinate: " + shortest(location.coordinate.latitude) + " " +
           shortest(location.coordinate.longitude) +
           "\nspeed: " + (location.speed ? shortest(*location.speed) : std::string("-")) +
           "\nheading: " + caseName(location.heading);
}

}  // namespace trovix
