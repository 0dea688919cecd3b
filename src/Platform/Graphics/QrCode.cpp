/*
 * Turns text into a square grid of modules through libqrencode and draws that grid with half-block
 * characters. The encoder copies the library's result into row-by-row storage of its own, so
 * nothing of libqrencode's outlives the call. Drawing reads the grid only through the
 * bounds-checked lookup, whose light answer outside the square supplies the quiet zone.
 */
#include "Platform/Graphics/QrCode.h"

#include <qrencode.h>

#include <memory>

namespace trovix {

std::optional<QrCode> QrCode::encode(const std::string& text) {
    // Version 0 lets the library pick the smallest symbol that fits the text.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> encoded(
        QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!encoded || encoded->width <= 0) {
        return std::nullopt;
    }
    QrCode code;
    code.size_ = encoded->width;
    code.dark_.resize(static_cast<std::size_t>(code.size_) * static_cast<std::size_t>(code.size_));
    for (std::size_t index = 0; index < code.dark_.size(); ++index) {
        code.dark_[index] = (encoded->data[index] & 1) != 0;  // the lowest bit: dark
    }
    return code;
}

bool QrCode::isDark(int x, int y) const {
    if (x < 0 || y < 0 || x >= size_ || y >= size_) {
        return false;
    }
    return dark_[static_cast<std::size_t>(y) * static_cast<std::size_t>(size_) +
                 static_cast<std::size_t>(x)];
}

std::string QrCode::terminalText(int margin, bool ansiColours) const {
    std::string text;
    // With size 21 and margin 2, y runs from -2 to 22: 13 lines for 25 rows, the last holding a
    // top row only.
    for (int y = -margin; y < size_ + margin; y += 2) {
        if (ansiColours) {
            text += "\033[30;47m";  // black on white: dark modules are the text's colour
        }
        for (int x = -margin; x < size_ + margin; ++x) {
            const bool top = isDark(x, y);
            const bool bottom = y + 1 < size_ + margin && isDark(x, y + 1);
            // The shown colour is the text's: light for plain text, dark with colours.
            const bool topShown = ansiColours ? top : !top;
            // A row past the margin reads as light, so plain text needs the bounds test again or
            // it would draw an extra half row.
            const bool bottomShown = ansiColours ? bottom : !bottom && y + 1 < size_ + margin;
            text += topShown && bottomShown ? "█" : topShown ? "▀" : bottomShown ? "▄" : " ";
        }
        if (ansiColours) {
            text += "\033[0m";
        }
        text += '\n';
    }
    return text;
}

}  // namespace trovix
