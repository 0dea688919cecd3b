#pragma once

#include <vector>

namespace trovix {

// The widths of a storage bar's pieces for their shares (fractions of the whole) in a bar `width`
// wide, with a 1-wide separator between neighbours: each piece at least 2 wide, and what the
// rounding leaves over given to the widest pieces.
std::vector<double> usageBarWidths(const std::vector<double>& shares, double width);

}  // namespace trovix
