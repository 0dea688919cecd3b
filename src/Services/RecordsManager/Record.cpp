#include "Services/RecordsManager/Record.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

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
    const std::string stem = file.stem().string();
    std::vector<double> numbers;
    std::string_view rest = stem;
    for (;;) {
        const auto separator = rest.find(kSeparator);
        if (const auto value = number(rest.substr(0, separator))) {
            numbers.push_back(*value);
        }
        if (separator == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(separator + kSeparator.size());
    }
    if (numbers.size() != 2) {
        return std::nullopt;
    }
    return Record{file, Date{numbers[0]}, duration.value_or(numbers[1])};
}

}  // namespace trovix
