#include "Services/PhoneAccess/HttpRange.h"

#include <cctype>

namespace trovix {
namespace {

// Digits only, no sign or spaces; nothing when empty or too large for 64 bits.
std::optional<std::uint64_t> number(const std::string& text) {
    if (text.empty() || text.size() > 19) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

std::optional<ByteRange> ByteRange::parse(const std::string& header, std::uint64_t size,
                                          bool& unsatisfiable) {
    unsatisfiable = false;
    if (header.empty()) {
        return std::nullopt;
    }
    static const std::string unit = "bytes=";
    const auto dash = header.find('-');
    if (header.compare(0, unit.size(), unit) != 0 || dash == std::string::npos ||
        header.find(',') != std::string::npos) {
        unsatisfiable = true;
        return std::nullopt;
    }
    const std::string from = header.substr(unit.size(), dash - unit.size());
    const std::string to = header.substr(dash + 1);
    ByteRange range;
    if (from.empty()) {
        // The last N bytes.
        const auto suffix = number(to);
        if (!suffix || *suffix == 0 || size == 0) {
            unsatisfiable = true;
            return std::nullopt;
        }
        range.length = std::min(*suffix, size);
        range.first = size - range.length;
        return range;
    }
    const auto first = number(from);
    const auto last = to.empty() ? std::optional<std::uint64_t>(size - 1) : number(to);
    if (!first || !last || *first >= size || *last < *first) {
        unsatisfiable = true;
        return std::nullopt;
    }
    range.first = *first;
    range.length = std::min(*last, size - 1) - *first + 1;
    return range;
}

std::string ByteRange::contentRange(std::uint64_t size) const {
    return "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" +
           std::to_string(size);
}

}  // namespace trovix
