#pragma once

#include <string>

#include "Platform/Clock/WallClock.h"

namespace trovix::evidence {

// "2027-01-02T18:00:47.461234Z": UTC with the six decimals segment names carry.
std::string utcText(Date date);
// "2027-01-02T19:00:47.461234+01:00": the recorder's local time with its offset then.
std::string localText(Date date);
// "60.250000": seconds with six decimals, a point whatever the locale.
std::string secondsText(double seconds);
// A fixed number of decimals, a point whatever the locale ("52.520008").
std::string decimalText(double value, int decimals);

}  // namespace trovix::evidence
