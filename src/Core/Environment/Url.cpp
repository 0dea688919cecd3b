/*
 * Scans text one character at a time and wraps it unchanged in a Url when the whole scan passes.
 * Only characters and percent escapes are checked, not structure, so "a:b:c" parses too. The
 * scheme is not stored but worked out from the text on each call.
 */
#include "Core/Environment/Url.h"

#include <cctype>
#include <string_view>

namespace trovix {
namespace {

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool isAddressCharacter(char c) {
    // isalnum follows the C locale; the 0x80 bound keeps out non-ASCII bytes that some locales
    // count as letters.
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 0x80) {
        return true;
    }
    // unreserved, gen-delims and sub-delims of RFC 3986 ('%' is checked separately)
    static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=";
    return kAllowed.find(c) != std::string_view::npos;
}

// Length of the scheme at the front ("https" in "https://..."), 0 when there is none.
std::size_t schemeLength(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        std::isalpha(static_cast<unsigned char>(text[0])) == 0) {
        return 0;
    }
    // A '/' before the colon ends the search, so "docs/a:b" has no scheme.
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.') {
            return 0;
        }
    }
    return colon;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: in "a%4", i is 1 and the size 3, so 1 + 2 >= 3
            // refuses it.
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            if (!isHex(text[i + 1]) || !isHex(text[i + 2])) {
                return std::nullopt;
            }
            i += 2;
            continue;
        }
        if (!isAddressCharacter(c)) {
            return std::nullopt;
        }
    }
    return Url(std::string(text));
}

std::string Url::scheme() const {
    return text_.substr(0, schemeLength(text_));
}

}  // namespace trovix
