#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Clock/WallClock.h"

namespace trovix {

// Date and time as the user's locale writes them: short date, medium time.
class IDateFormatter {
public:
    virtual ~IDateFormatter() = default;
    virtual std::string string(Date date) const = 0;
};

// Numbers with exactly one fraction digit, the locale's grouping and decimal separator;
// absent when the value cannot be written (not finite).
class INumberFormatter {
public:
    virtual ~INumberFormatter() = default;
    virtual std::optional<std::string> string(double value) const = 0;
};

// ICU formatters for a locale ("en_US", "de_DE") and a time zone ("Europe/Berlin"); an empty
// time zone means the machine's.
std::unique_ptr<IDateFormatter> makeDateFormatter(const std::string& localeIdentifier,
                                                  const std::string& timeZone = {});
// The time of day alone, medium style ("18:00:47", "6:00:47 PM").
std::unique_ptr<IDateFormatter> makeTimeFormatter(const std::string& localeIdentifier,
                                                  const std::string& timeZone = {});
std::unique_ptr<INumberFormatter> makeNumberFormatter(const std::string& localeIdentifier);

}  // namespace trovix
