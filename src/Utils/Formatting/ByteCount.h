#pragma once

#include <cstdint>
#include <string>

namespace trovix {

// A byte count as a file size reads: in KB, MB or GB of 1000, KB without decimals, MB with at most
// one, GB with at most two, trailing zeros dropped, thousands grouped ("0 KB", "1 KB", "1.5 MB",
// "999.9 GB", "2,000 GB"). Bytes below one KB round to whole KB.
std::string byteCountText(std::int64_t bytes);

}  // namespace trovix
