#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trovix {

// Randomness from the kernel's generator and one-way hashes, for what must not be guessed
// (pairing codes, session tokens) or kept in the clear.
namespace secrets {

// `bytes` random bytes as lower-case hexadecimal.
std::string randomHex(std::size_t bytes);
// A uniformly drawn number in [0, bound); bound > 0.
std::uint32_t randomBelow(std::uint32_t bound);
// SHA-256 of `text`, lower-case hexadecimal.
std::string sha256Hex(std::string_view text);
// Compares without stopping at the first difference, so that timing tells nothing.
bool equalInConstantTime(std::string_view a, std::string_view b);

}  // namespace secrets
}  // namespace trovix
