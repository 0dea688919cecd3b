/*
 * Turns dates and numbers into the fixed text forms used in manifests and chain entries. Both date
 * formats go through one split into whole seconds and microseconds, so they show the same fraction
 * for the same instant.
 */
#include "Services/Evidence/EvidenceTime.h"

#include <charconv>
#include <cmath>
#include <ctime>

namespace trovix::evidence {
namespace {

struct Split {
    std::time_t seconds;
    long micros;
};

Split split(Date date) {
    const double unix = date.timeIntervalSinceReferenceDate + kReferenceDateUnixSeconds;
    // Rounding comes before splitting so that a carry reaches the seconds: 12.9999996 becomes
    // 13000000 microseconds, hence 13 and 0.
    auto micros = static_cast<long long>(std::llround(unix * 1e6));
    long long seconds = micros / 1000000;
    long long rest = micros % 1000000;
    // Division truncates towards zero, so times before 1970 need a borrow: -0.25 s gives 0 and
    // -250000, corrected to -1 and 750000.
    if (rest < 0) {
        rest += 1000000;
        --seconds;
    }
    return {static_cast<std::time_t>(seconds), static_cast<long>(rest)};
}

}  // namespace

std::string utcText(Date date) {
    const Split at = split(date);
    std::tm utc{};
    gmtime_r(&at.seconds, &utc);
    char text[48];
    char day[32];
    std::strftime(day, sizeof day, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text, sizeof text, "%s.%06ldZ", day, at.micros);
    return text;
}

std::string localText(Date date) {
    const Split at = split(date);
    std::tm local{};
    localtime_r(&at.seconds, &local);
    char day[32];
    std::strftime(day, sizeof day, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff;
    // The sign is printed separately, so the hours and minutes are computed from a positive
    // number: -12600 gives "-03:30".
    const long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s.%06ld%c%02ld:%02ld", day, at.micros,
                  offset < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
    return text;
}

std::string decimalText(double value, int decimals) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

std::string secondsText(double seconds) {
    return decimalText(seconds, 6);
}

}  // namespace trovix::evidence
