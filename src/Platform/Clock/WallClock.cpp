/*
 * Converts between the system clock's Unix time and dates counted from 2001: now subtracts the
 * offset, and isoTimeText adds it back before splitting the value into whole seconds and
 * milliseconds.
 */
#include "Platform/Clock/WallClock.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace trovix {

Date SystemWallClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const double unixSeconds =
        static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    return Date{unixSeconds - kReferenceDateUnixSeconds};
}

std::string isoTimeText(Date date) {
    const double unixSeconds = date.timeIntervalSinceReferenceDate + kReferenceDateUnixSeconds;
    // Rounding down keeps the fraction non-negative before 1970 too: -0.25 gives whole -1 and 750
    // ms.
    const double whole = std::floor(unixSeconds);
    auto milliseconds = static_cast<int>(std::lround((unixSeconds - whole) * 1000.0));
    auto seconds = static_cast<std::time_t>(whole);
    if (milliseconds == 1000) {
        milliseconds = 0;
        ++seconds;
    }
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, milliseconds);
    return text;
}

}  // namespace trovix
