#include "Utils/Formatting/MinutesAndSeconds.h"

#include <cmath>
#include <cstdio>

#include "Core/Localization/StringTable.h"

namespace trovix {

std::string minutesAndSecondsText(double seconds) {
    long long whole = 0;
    if (std::isfinite(seconds) && seconds > 0) {
        whole = static_cast<long long>(std::trunc(std::fmin(seconds, 1e15)));
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02lld:%02lld", (whole / 60) % 60, whole % 60);
    return text;
}

std::string drivingTimeText(double seconds) {
    long long minutes = 0;
    if (std::isfinite(seconds) && seconds > 0) {
        minutes = static_cast<long long>(std::trunc(std::fmin(seconds, 1e15) / 60));
    }
    const auto& strings = *StringTable::main();
    const std::string minuteText =
        std::to_string(minutes % 60) + " " + strings.localized("Unit__Minute");
    if (minutes < 60) {
        return minuteText;
    }
    return std::to_string(minutes / 60) + " " + strings.localized("Unit__Hour") + " " + minuteText;
}

}  // namespace trovix
