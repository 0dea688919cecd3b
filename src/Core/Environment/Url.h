#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trovix {

// An address (RFC 3986 reference: absolute like "https://host/path" or relative). Holds the
// text it was parsed from; parsing refuses empty text, characters that may not appear in an
// address (blanks, quotes, angle brackets, non-ASCII, ...) and broken percent escapes.
class Url {
public:
    static std::optional<Url> parse(std::string_view text);

    const std::string& string() const { return text_; }
    // The scheme ("https"), empty for a relative reference.
    std::string scheme() const;

    bool operator==(const Url&) const = default;

private:
    explicit Url(std::string text) : text_(std::move(text)) {}

    std::string text_;
};

}  // namespace trovix
