#pragma once

#include <optional>
#include <string_view>

#include "Platform/Location/ILocationManager.h"

namespace trovix {

// A position fix read from an NMEA 0183 RMC sentence ("$GPRMC", "$GNRMC", ...).
struct NmeaFix {
    LocationFix fix;
    double secondsOfDay = 0;  // UTC time of the fix
};

// Parses one RMC sentence. Anything else — another sentence, a damaged checksum, a receiver
// without a fix (status V), missing or malformed fields — gives no fix. Speed and course left
// empty by the receiver come out negative (unknown).
std::optional<NmeaFix> parseRmcSentence(std::string_view line);

}  // namespace trovix
