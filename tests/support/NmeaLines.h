#pragma once

#include <cstdio>
#include <string>

namespace trovix::testing {

// A receiver's RMC sentence with its checksum (no line end): a fix at `secondsOfDay` UTC on
// 13 Dec 2026, at `kmh` due east, at one place in Munich.
inline std::string rmcSentence(int secondsOfDay, double kmh) {
    char body[128];
    std::snprintf(body, sizeof body,
                  "GPRMC,%02d%02d%02d.00,A,4808.2458,N,01134.5310,E,%.1f,90.0,131226,,",
                  secondsOfDay / 3600, secondsOfDay / 60 % 60, secondsOfDay % 60, kmh / 1.852);
    unsigned checksum = 0;
    for (const char* c = body; *c != '\0'; ++c) {
        checksum ^= static_cast<unsigned char>(*c);
    }
    char line[160];
    std::snprintf(line, sizeof line, "$%s*%02X", body, checksum);
    return line;
}

}  // namespace trovix::testing
