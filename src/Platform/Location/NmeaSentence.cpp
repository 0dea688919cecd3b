/*
 * Turns one line of text into a position fix, or into nothing at the first check it fails. The
 * line's frame and checksum are verified before it is split at its commas, so the field
 * conversions only see text that arrived intact. The helpers report bad input through an empty
 * optional or -1, and nothing here throws on malformed text or keeps state between calls.
 */
#include "Platform/Location/NmeaSentence.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace trovix {
namespace {

constexpr double kMetresPerSecondPerKnot = 0.514444;

std::optional<double> number(std::string_view field) {
    double value = 0;
    const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
    // The whole field must be consumed, so "12x" is refused; the finite check is needed because
    // from_chars also accepts "inf" and "nan".
    if (field.empty() || result.ec != std::errc() || result.ptr != field.data() + field.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// "4916.45" with "N" → 49 + 16.45/60 degrees; the hemisphere letter sets the sign.
std::optional<double> angle(std::string_view value, std::string_view hemisphere, int degreeDigits,
                            char positive, char negative) {
    if (value.size() <= static_cast<std::size_t>(degreeDigits) || hemisphere.size() != 1) {
        return std::nullopt;
    }
    const auto degrees = number(value.substr(0, degreeDigits));
    const auto minutes = number(value.substr(degreeDigits));
    if (!degrees || !minutes || *minutes >= 60 ||
        (hemisphere[0] != positive && hemisphere[0] != negative)) {
        return std::nullopt;
    }
    // The sign goes on after the minutes are added: "3330.0" with "S" gives -(33 + 0.5) = -33.5,
    // not -32.5.
    const double result = *degrees + *minutes / 60.0;
    return hemisphere[0] == negative ? -result : result;
}

}  // namespace

std::optional<NmeaFix> parseRmcSentence(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
        line.remove_suffix(1);
    }
    const auto star = line.rfind('*');
    // Exactly two characters must follow the star. With '$' first, the star is at index 1 or
    // later, so the lengths computed from it below cannot wrap.
    if (line.size() < 7 || line[0] != '$' || star == std::string_view::npos ||
        star + 3 != line.size()) {
        return std::nullopt;
    }
    unsigned char sum = 0;
    for (std::size_t i = 1; i < star; ++i) {
        sum ^= static_cast<unsigned char>(line[i]);
    }
    const int high = hexDigit(line[star + 1]);
    const int low = hexDigit(line[star + 2]);
    if (high < 0 || low < 0 || sum != high * 16 + low) {
        return std::nullopt;
    }
    std::vector<std::string_view> fields;
    std::string_view body = line.substr(1, star - 1);
    // Adjacent commas yield an empty field, which keeps every later field at its fixed index. The
    // views point into the caller's line.
    for (;;) {
        const auto comma = body.find(',');
        fields.push_back(body.substr(0, comma));
        if (comma == std::string_view::npos) {
            break;
        }
        body.remove_prefix(comma + 1);
    }
    if (fields.size() < 10 || fields[0].size() != 5 || fields[0].substr(2) != "RMC" ||
        fields[2] != "A") {
        return std::nullopt;
    }
    const auto time = fields[1];
    const auto latitude = angle(fields[3], fields[4], 2, 'N', 'S');
    const auto longitude = angle(fields[5], fields[6], 3, 'E', 'W');
    if (!latitude || !longitude || time.size() < 6) {
        return std::nullopt;
    }
    const auto hours = number(time.substr(0, 2));
    const auto minutes = number(time.substr(2, 2));
    // Seconds take the rest of the field, so fractions survive: "123519.50" becomes 43200 + 2100 +
    // 19.5 = 45319.5.
    const auto seconds = number(time.substr(4));
    if (!hours || !minutes || !seconds) {
        return std::nullopt;
    }
    NmeaFix result;
    result.fix.latitude = *latitude;
    result.fix.longitude = *longitude;
    const auto knots = number(fields[7]);
    // A missing or unreadable speed does not reject the fix; 10 knots become 5.14444 m/s.
    result.fix.speed = knots && *knots >= 0 ? *knots * kMetresPerSecondPerKnot : -1;
    const auto course = number(fields[8]);
    result.fix.course = course && *course >= 0 && *course <= 360 ? *course : -1;
    result.secondsOfDay = *hours * 3600 + *minutes * 60 + *seconds;
    return result;
}

}  // namespace trovix
