#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Clock/WallClock.h"
#include "Services/Location/Location.h"

namespace trovix {

// A fix and when it came.
struct TrackPoint {
    Date time;
    Location location;
};

// A moment marked on the route: where the car was when it happened (none without a fix: the
// track then only says that it holds such a moment).
struct Waypoint {
    Date time;
    std::optional<Location> location;
    std::string name;  // "Impact 4.3 g"
    std::string type;  // "impact"
};

// What a segment's track says of it besides the route.
struct TrackMarks {
    bool impact = false;     // an impact was felt in it
    bool timeLapse = false;  // it is a time-lapse (parking mode): its name's duration is the road's
    double speedUp = 0;      // a time-lapse's seconds of the road a second of it shows, when said
};

// The route of one segment, kept beside it as "<segment name without .mov>.gpx" (GPX 1.1).
class GpxTrack {
public:
    // The companion file of a segment: the same name with ".gpx".
    static std::filesystem::path fileFor(const std::filesystem::path& segment);
    // `speedUp` (a time-lapse's, when above 0) is said with its mark.
    static std::string text(const std::vector<TrackPoint>& points, const std::string& name,
                            const std::vector<Waypoint>& waypoints = {}, bool timeLapse = false,
                            double speedUp = 0);
    // Written under a temporary name and renamed: a track file is whole or absent.
    static bool write(const std::filesystem::path& file, const std::vector<TrackPoint>& points,
                      const std::vector<Waypoint>& waypoints = {}, bool timeLapse = false,
                      double speedUp = 0);
    // What the track of a segment says of it (read from its head only: lists ask this of every
    // segment); nothing when there is no track.
    static TrackMarks marks(const std::filesystem::path& track);
};

}  // namespace trovix
