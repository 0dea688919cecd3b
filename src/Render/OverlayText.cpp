/*
 * Builds the overlay's text from the clock, the last location and the display switches. The text
 * function joins what the lines function collects, and that in turn calls the coordinate, heading
 * and speed helpers. A value that is unknown or cannot be formatted becomes a dash instead of
 * removing its line, and the object changes no state of its own.
 */
#include "Render/OverlayText.h"

#include <cmath>

namespace trovix {

std::string OverlayText::coordinateText(double angle, bool isLatitude) {
    // A damaged fix must not stop the recorder: an angle that is not a number reads "-".
    if (!std::isfinite(angle)) {
        return "-";
    }
    const auto degrees = static_cast<long long>(std::trunc(std::fabs(angle)));
    // Working in arc seconds, 37.7749 is 135989.64, which leaves 2789.64 after 37 whole degrees:
    // 46 minutes and 29 seconds. The sign is dropped by fabs, so only the hemisphere letter
    // carries it.
    const double remainder = std::fmod(angle * 3600.0, 3600.0);  // sign of the angle
    const auto minutes = static_cast<long long>(std::trunc(std::fabs(remainder / 60.0)));
    const auto seconds = static_cast<long long>(std::trunc(std::fabs(std::fmod(remainder, 60.0))));
    // Zero counts as north or east.
    const char* hemisphere = isLatitude ? (angle >= 0 ? "N" : "S") : (angle >= 0 ? "E" : "W");
    // U+2019 after the minutes, U+201D after the seconds.
    return std::to_string(degrees) + " " + std::to_string(minutes) + "\xE2\x80\x99" +
           std::to_string(seconds) + "\xE2\x80\x9D" + hemisphere;
}

std::string OverlayText::headingText(CompassDirection heading) {
    return heading == CompassDirection::unknown ? "-" : caseName(heading);
}

std::string OverlayText::speedText(const std::optional<double>& metresPerSecond) const {
    if (!metresPerSecond) {
        return "-";
    }
    // The speed is converted to the display unit before formatting; when formatting yields
    // nothing, the unit is left out as well.
    const auto number = numbers_->string(speeds_->convertedSpeed(*metresPerSecond));
    if (!number) {
        return "-";
    }
    return *number + " " + speeds_->unitTitle();
}

std::vector<std::string> OverlayText::lines(const DisplayConfiguration& display,
                                            const std::optional<Location>& location,
                                            Date now) const {
    std::vector<std::string> result;
    if (display.showTime) {
        std::string time = dates_->string(now);
        // Every comma goes, wherever the formatter put it.
        std::erase(time, ',');
        result.push_back(std::move(time));
    }
    // Without a location only the time can be shown, and the lines below may rely on one being
    // present.
    if (!location) {
        return result;
    }
    if (display.showCoordinates) {
        result.push_back(coordinateText(location->coordinate.latitude, true) + " " +
                         coordinateText(location->coordinate.longitude, false));
    }
    // With both switches on, heading and speed share one line; otherwise the one enabled gets the
    // line to itself.
    if (display.showHeading && display.showSpeed) {
        result.push_back(headingText(location->heading) + "          " +
                         speedText(location->speed));
    } else if (display.showHeading) {
        result.push_back(headingText(location->heading));
    } else if (display.showSpeed) {
        result.push_back(speedText(location->speed));
    }
    return result;
}

std::string OverlayText::text(const DisplayConfiguration& display,
                              const std::optional<Location>& location, Date now) const {
    std::string joined;
    for (const auto& line : lines(display, location, now)) {
        // Testing the joined text rather than the position means that an empty first line leaves
        // no leading line feed.
        if (!joined.empty()) {
            joined.push_back('\n');
        }
        joined += line;
    }
    return joined;
}

}  // namespace trovix
