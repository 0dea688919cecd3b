#pragma once

namespace trovix {

// A row (or, for headers, only the section) of a sectioned table.
struct IndexPath {
    int section = 0;
    int row = 0;

    bool operator==(const IndexPath&) const = default;
};

}  // namespace trovix
