#include "UI/Table/UsageBarLayout.h"

#include <algorithm>
#include <numeric>

namespace trovix {

std::vector<double> usageBarWidths(const std::vector<double>& shares, double width) {
    const auto count = static_cast<double>(shares.size());
    if (shares.empty()) {
        return {};
    }
    const double separators = (count - 1) / count;  // the separators' width spread over the pieces
    std::vector<double> widths;
    widths.reserve(shares.size());
    for (double share : shares) {
        widths.push_back(std::max(2.0, share * width - separators));
    }
    const double sum = std::accumulate(widths.begin(), widths.end(), 0.0);
    const double widest = *std::max_element(widths.begin(), widths.end());
    for (double& piece : widths) {
        if (piece == widest) {
            piece += width - sum;
        }
    }
    return widths;
}

}  // namespace trovix
