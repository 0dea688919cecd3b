#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trovix {

// A QR code of a text (libqrencode, error correction level M), as its square of modules.
class QrCode {
public:
    // Nothing when the text cannot be encoded (too long).
    static std::optional<QrCode> encode(const std::string& text);

    int size() const { return size_; }  // modules on a side, without the quiet zone
    bool isDark(int x, int y) const;    // false outside the square
    // For a terminal, two rows of modules a line, with a quiet zone of `margin` modules: light
    // modules are the terminal's text colour (a full block "█" is two light ones), dark ones
    // its background, as on the usual light-on-dark terminal; with `ansiColours`, black on
    // white whatever the terminal's colours.
    std::string terminalText(int margin = 2, bool ansiColours = false) const;

private:
    int size_ = 0;
    std::vector<bool> dark_;
};

}  // namespace trovix
