/*
 * Turns a byte count into short decimal text by trying KB, then MB, then GB, and taking the first
 * unit whose rounded figure stays below 1000. The chosen figure then goes through one helper that
 * drops trailing zeros and groups thousands.
 */
#include "Utils/Formatting/ByteCount.h"

#include <cmath>
#include <cstdio>

namespace trovix {

namespace {

// "1234.50" → "1,234.5"
std::string grouped(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string number = text;
    // Without decimals there is no point to stop at, and 100 would shrink to 1.
    if (decimals > 0) {
        while (number.back() == '0') {
            number.pop_back();
        }
        if (number.back() == '.') {
            number.pop_back();
        }
    }
    const auto point = number.find('.');
    const std::string digits = number.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : number.substr(point);
    std::string whole;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: for 1234 that is before
        // index 1.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            whole += ',';
        }
        whole += digits[i];
    }
    return whole + fraction;
}

}  // namespace

std::string byteCountText(std::int64_t bytes) {
    const double value = static_cast<double>(std::max<std::int64_t>(0, bytes));
    const struct {
        double size;
        int decimals;
        const char* name;
    } units[] = {{1e3, 0, "KB"}, {1e6, 1, "MB"}, {1e9, 2, "GB"}};
    for (std::size_t i = 0; i + 1 < std::size(units); ++i) {
        const double scale = std::pow(10.0, units[i].decimals);
        const double rounded = std::round(value / units[i].size * scale) / scale;
        // Testing the rounded figure moves 999,500 bytes on to "1 MB" instead of showing "1,000
        // KB".
        if (rounded < 1000) {
            return grouped(rounded, units[i].decimals) + " " + units[i].name;
        }
    }
    return grouped(value / 1e9, 2) + " GB";
}

}  // namespace trovix
