#include "Utils/Formatting/MinutesAndSeconds.h"

#include <cmath>
#include <cstdio>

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

}  // namespace trovix
