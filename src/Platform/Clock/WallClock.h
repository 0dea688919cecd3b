#pragma once

#include <compare>
#include <string>

namespace trovix {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the reference date of segment
// names and of property-list dates.
inline constexpr double kReferenceDateUnixSeconds = 978307200.0;

// A point in time as seconds since 2001-01-01 00:00:00 UTC.
struct Date {
    double timeIntervalSinceReferenceDate = 0;

    auto operator<=>(const Date&) const = default;
};

// "2026-12-14T10:25:16.250Z": UTC, milliseconds rounded (999.6 ms carries into the next second).
std::string isoTimeText(Date date);

// The wall clock; tests fix it.
class IWallClock {
public:
    virtual ~IWallClock() = default;
    virtual Date now() const = 0;
};

class SystemWallClock final : public IWallClock {
public:
    Date now() const override;
};

}  // namespace trovix
