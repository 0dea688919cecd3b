#pragma once

#include <string>

namespace trovix {

// "mm:ss" of a duration truncated toward zero to whole seconds; whole hours are not shown
// (3725 s reads 02:05). Negative and non-finite durations read 00:00.
std::string minutesAndSecondsText(double seconds);

// How much driving a length of footage holds, in whole minutes (truncated), with hours from
// the first: "25 min", "2 h 5 min", "0 min". Negative and non-finite lengths read as 0 min.
std::string drivingTimeText(double seconds);

}  // namespace trovix
