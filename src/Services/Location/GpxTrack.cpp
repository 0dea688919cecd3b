#include "Services/Location/GpxTrack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string_view>

#include "Platform/Storage/FileOperations.h"
#include "Platform/Text/XmlText.h"

namespace trovix {

namespace {

std::string number(double value, int decimals) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

constexpr const char* kImpactKeyword = "impact";
constexpr const char* kTimeLapseKeyword = "time-lapse";
constexpr std::string_view kSpeedUpKeyword = "speed-up ";

}  // namespace

TrackMarks GpxTrack::marks(const std::filesystem::path& track) {
    TrackMarks marks;
    // Read only when it is a regular file itself: a FIFO in a track's place would hold the
    // list until a writer came, and a link could make it read anything.
    const int descriptor = ::open(track.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return marks;
    }
    struct stat status {};
    std::string head(1024, '\0');
    ssize_t got = -1;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        got = ::read(descriptor, head.data(), head.size());
    }
    ::close(descriptor);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const auto open = head.find("<keywords>");
    const auto close = head.find("</keywords>");
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return marks;
    }
    std::string_view keywords(head);
    keywords = keywords.substr(open + 10, close - open - 10);
    while (!keywords.empty()) {
        const auto comma = keywords.find(',');
        std::string_view keyword = keywords.substr(0, comma);
        while (!keyword.empty() && keyword.front() == ' ') {
            keyword.remove_prefix(1);
        }
        marks.impact = marks.impact || keyword == kImpactKeyword;
        marks.timeLapse = marks.timeLapse || keyword == kTimeLapseKeyword;
        if (keyword.starts_with(kSpeedUpKeyword)) {
            const std::string value(keyword.substr(kSpeedUpKeyword.size()));
            char* end = nullptr;
            const double speedUp = std::strtod(value.c_str(), &end);
            if (end != value.c_str() && *end == '\0' && std::isfinite(speedUp) && speedUp >= 1 &&
                speedUp <= 3600) {
                marks.speedUp = speedUp;
            }
        }
        keywords =
            comma == std::string_view::npos ? std::string_view() : keywords.substr(comma + 1);
    }
    return marks;
}

std::filesystem::path GpxTrack::fileFor(const std::filesystem::path& segment) {
    auto file = segment;
    file.replace_extension(".gpx");
    return file;
}

std::string GpxTrack::text(const std::vector<TrackPoint>& points, const std::string& name,
                           const std::vector<Waypoint>& waypoints, bool timeLapse, double speedUp) {
    std::string gpx =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"Trovix\" xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
        "     xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\">\n";
    // GPX 1.1 order: metadata, waypoints, tracks. The keyword lets a list tell such a segment
    // by the file's first lines.
    std::vector<std::string> keywords;
    if (std::any_of(waypoints.begin(), waypoints.end(),
                    [](const Waypoint& waypoint) { return waypoint.type == "impact"; })) {
        keywords.emplace_back(kImpactKeyword);
    }
    if (timeLapse) {
        keywords.emplace_back(kTimeLapseKeyword);
        if (speedUp > 0) {
            keywords.push_back(std::string(kSpeedUpKeyword) + number(speedUp, 3));
        }
    }
    if (!keywords.empty()) {
        gpx += "  <metadata><keywords>";
        for (std::size_t i = 0; i < keywords.size(); ++i) {
            gpx += (i > 0 ? ", " : "") + keywords[i];
        }
        gpx += "</keywords></metadata>\n";
    }
    for (const Waypoint& waypoint : waypoints) {
        if (!waypoint.location) {
            continue;
        }
        gpx += "  <wpt lat=\"" + number(waypoint.location->coordinate.latitude, 7) + "\" lon=\"" +
               number(waypoint.location->coordinate.longitude, 7) + "\"><time>" +
               isoTimeText(waypoint.time) + "</time><name>" + escapeXml(waypoint.name) +
               "</name><type>" + escapeXml(waypoint.type) + "</type></wpt>\n";
    }
    gpx += "  <trk>\n    <name>" + escapeXml(name) + "</name>\n    <trkseg>\n";
    for (const TrackPoint& point : points) {
        const Location& location = point.location;
        gpx += "      <trkpt lat=\"" + number(location.coordinate.latitude, 7) + "\" lon=\"" +
               number(location.coordinate.longitude, 7) + "\"><time>" + isoTimeText(point.time) +
               "</time>";
        // GPX 1.1 points have no speed or course of their own: the widely read track point
        // extension carries them (metres per second, degrees from north).
        if (location.speed || location.course) {
            gpx += "<extensions><gpxtpx:TrackPointExtension>";
            if (location.speed) {
                gpx += "<gpxtpx:speed>" + number(*location.speed, 2) + "</gpxtpx:speed>";
            }
            if (location.course) {
                gpx += "<gpxtpx:course>" + number(*location.course, 1) + "</gpxtpx:course>";
            }
            gpx += "</gpxtpx:TrackPointExtension></extensions>";
        }
        gpx += "</trkpt>\n";
    }
    gpx += "    </trkseg>\n  </trk>\n</gpx>\n";
    return gpx;
}

bool GpxTrack::write(const std::filesystem::path& file, const std::vector<TrackPoint>& points,
                     const std::vector<Waypoint>& waypoints, bool timeLapse, double speedUp) {
    const auto temporary = FileOperations::hiddenPartialBeside(file);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text(points, file.stem().string(), waypoints, timeLapse, speedUp);
        if (!out.flush()) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace trovix
