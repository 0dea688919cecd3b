#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trovix {

// The one byte range a "Range: bytes=…" header asks of a file of `size` bytes.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t length = 0;

    // Nothing when the header is absent (empty): the whole file. `unsatisfiable` is set when
    // it is malformed, asks several ranges, or none of the file.
    static std::optional<ByteRange> parse(const std::string& header, std::uint64_t size,
                                          bool& unsatisfiable);
    std::string contentRange(std::uint64_t size) const;
};

}  // namespace trovix
