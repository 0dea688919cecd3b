#include "Platform/Security/Secrets.h"

#include <glib.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace trovix::secrets {
namespace {

void fillRandom(unsigned char* data, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(data + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Without the kernel's generator no secret can be made safely.
            throw std::runtime_error("getrandom failed");
        }
        filled += static_cast<std::size_t>(got);
    }
}

}  // namespace

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> data(bytes);
    fillRandom(data.data(), data.size());
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes * 2);
    for (const unsigned char byte : data) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

std::uint32_t randomBelow(std::uint32_t bound) {
    // Draws above the largest multiple of `bound` are drawn again: no value is likelier.
    const std::uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
    std::uint32_t value = 0;
    do {
        fillRandom(reinterpret_cast<unsigned char*>(&value), sizeof value);
    } while (value >= limit);
    return value % bound;
}

std::string sha256Hex(std::string_view text) {
    gchar* digest = g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size());
    std::string result(digest);
    g_free(digest);
    return result;
}

bool equalInConstantTime(std::string_view a, std::string_view b) {
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    }
    return difference == 0;
}

}  // namespace trovix::secrets
