#include "Services/RecordsManager/Record.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace trovix {
namespace {

constexpr std::string_view kSeparator = "-=-";

std::string fixedSix(double value) {
    char buffer[400];  // the largest double in fixed notation fits
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

// The whole piece must be a finite decimal number: no blanks, nothing after it. Infinity and
// NaN are refused so that a stray name can never break the ordering of the lists.
std::optional<double> number(std::string_view piece) {
    double value = 0;
    const auto result = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (piece.empty() || result.ec != std::errc() || result.ptr != piece.data() + piece.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string Record::fileName(Date start, double duration) {
    return fixedSix(start.timeIntervalSinceReferenceDate) + std::string(kSeparator) +
           fixedSix(duration) + ".mov";
}

std::optional<Record> Record::fromFile(const std::filesystem::path& file,
                                       std::optional<double> duration) {
    // The whole name must be "<start>-=-<duration>.mov": anything else in the segment folders
    // (a note, a folder, a copy with a suffix) is not a segment and is never touched.
    if (file.extension() != ".mov") {
        return std::nullopt;
    }
    const std::string stem = file.stem().string();
    const auto separator = stem.find(kSeparator);
    if (separator == std::string::npos) {
        return std::nullopt;
    }
    const auto start = number(std::string_view(stem).substr(0, separator));
    const auto length = number(std::string_view(stem).substr(separator + kSeparator.size()));
    if (!start || !length) {
        return std::nullopt;
    }
    return Record{file, Date{*start}, duration.value_or(*length)};
}

}  // namespace trovix
