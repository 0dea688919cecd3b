#pragma once

#include <cstdint>

namespace trovix {

// How the documents volume is shared; the last four add up to `totalSpace`.
struct DeviceStorageStatistics {
    std::int64_t totalSpace = 0;
    std::int64_t freeSpace = 0;
    std::int64_t otherAppsSize = 0;
    std::int64_t currentAppSize = 0;
    std::int64_t tmpRecordsSize = 0;
    // The footage the loop holds now: its finished temporary segments and their seconds.
    std::int64_t tmpRecordsCount = 0;
    double tmpRecordsSeconds = 0;
    // Why the figures say nothing, when they do not.
    enum class Problem { none, unreachable, notWritable };
    Problem problem = Problem::none;

    bool operator==(const DeviceStorageStatistics&) const = default;
};

}  // namespace trovix
