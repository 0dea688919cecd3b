#pragma once

#include <string>

namespace trovix {

// "mm:ss" of a duration truncated toward zero to whole seconds; whole hours are not shown
// (3725 s reads 02:05). Negative and non-finite durations read 00:00.
std::string minutesAndSecondsText(double seconds);

}  // namespace trovix
