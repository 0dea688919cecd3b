#pragma once

#include <filesystem>
#include <vector>

#include "Platform/Clock/WallClock.h"
#include "Services/Location/GpxTrack.h"

namespace trovix {

// One route from the tracks of consecutive segments, as GpxTrack writes them.
struct JoinedRoute {
    std::vector<TrackPoint> points;
    std::vector<Waypoint> waypoints;
    bool timeLapse = false;
    bool anyTrack = false;  // at least one of the tracks could be read
};

// The fixes and marked moments of `tracks` (in order; missing ones are skipped) that lie within
// [from, to], each once and in time order.
JoinedRoute joinRoutes(const std::vector<std::filesystem::path>& tracks, Date from, Date to);

}  // namespace trovix
