#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Locale/LocaleFormatters.h"
#include "Services/Location/Location.h"
#include "Services/UnitsProvider/IUnitRepresenter.h"
#include "Utils/Settings/DisplayConfiguration.h"

namespace trovix {

// What the overlay says on a frame: the time, the coordinates, then heading and speed, each as
// the display switches allow. The same text is shown and recorded.
class OverlayText {
public:
    OverlayText(std::shared_ptr<const IDateFormatter> dates,
                std::shared_ptr<const INumberFormatter> numbers,
                std::shared_ptr<const IUnitRepresenter> speeds)
        : dates_(std::move(dates)), numbers_(std::move(numbers)), speeds_(std::move(speeds)) {}

    std::vector<std::string> lines(const DisplayConfiguration& display,
                                   const std::optional<Location>& location, Date now) const;
    // The lines joined by line feeds; empty when there is nothing to show.
    std::string text(const DisplayConfiguration& display, const std::optional<Location>& location,
                     Date now) const;

    // 37 46’29”N: degrees, minutes, seconds (each truncated) and the hemisphere.
    static std::string coordinateText(double angle, bool isLatitude);
    static std::string headingText(CompassDirection heading);
    std::string speedText(const std::optional<double>& metresPerSecond) const;

private:
    std::shared_ptr<const IDateFormatter> dates_;
    std::shared_ptr<const INumberFormatter> numbers_;
    std::shared_ptr<const IUnitRepresenter> speeds_;
};

}  // namespace trovix
