/*
 * Builds one route for a clip by searching the GPX text for known tags, without an XML parser.
 * Each track is read whole into memory, its trkpt and wpt elements are walked in turn, and those
 * with a usable position and a time inside the span become fixes and waypoints. A bad position or
 * time drops its own element, a bad speed or course only that value, and a track that cannot be
 * read is passed over. Once the tracks are through, both lists are put in time order and repeated
 * fixes are removed.
 */
#include "Services/IncidentClip/RouteJoin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Text/XmlText.h"

namespace trovix {
namespace {

// A five-minute segment's track holds a few hundred lines; anything far larger is not ours.
constexpr off_t kLargestTrack = 16 * 1024 * 1024;

// The whole file when it is a regular file itself (never through a link) of a sane size.
std::optional<std::string> readTrack(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; the S_ISREG check below
    // then turns such a file away. Size and type are taken from the descriptor, so they belong to
    // the very file that is read.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    struct stat status {};
    std::optional<std::string> text;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size <= kLargestTrack) {
        std::string content(static_cast<std::size_t>(status.st_size), '\0');
        std::size_t got = 0;
        while (got < content.size()) {
            const ssize_t step = ::read(descriptor, content.data() + got, content.size() - got);
            if (step <= 0) {
                break;
            }
            got += static_cast<std::size_t>(step);
        }
        // The file may have shrunk since its size was taken; cutting to the bytes that came keeps
        // the filler zeros out of the text.
        content.resize(got);
        text = std::move(content);
    }
    ::close(descriptor);
    return text;
}

// The whole text has to be one finite number: "12.5" passes, while "12.5x", " 12.5", "" and "inf"
// give none. from_chars ignores the locale, so the decimal sign is a point on any system.
std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The text between `open` and `close` in `element`; none when either is missing.
std::optional<std::string_view> between(std::string_view element, std::string_view open,
                                        std::string_view close) {
    const auto begin = element.find(open);
    if (begin == std::string_view::npos) {
        return std::nullopt;
    }
    // The search starts after `open`, which for an attribute ends in a quote itself. In `
    // lat="59.1"` the opening is 6 characters at 0 and the closing quote is at 10, so 10 - 0 - 6 =
    // 4 characters are returned.
    const auto end = element.find(close, begin + open.size());
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return element.substr(begin + open.size(), end - begin - open.size());
}

std::optional<double> attribute(std::string_view element, std::string_view name) {
    // The leading space makes the name match from its first letter, not as the tail of a longer
    // attribute name.
    const std::string open = " " + std::string(name) + "=\"";
    const auto value = between(element, open, "\"");
    return value ? number(*value) : std::nullopt;
}

// "2026-12-14T10:25:16.250Z", as isoTimeText writes it.
std::optional<Date> isoTime(std::string_view text) {
    if (text.size() < 20 || text.back() != 'Z') {
        return std::nullopt;
    }
    std::tm fields{};
    const std::string whole(text.substr(0, 19));
    const char* end = ::strptime(whole.c_str(), "%Y-%m-%dT%H:%M:%S", &fields);
    if (end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    double fraction = 0;
    if (text.size() > 20) {
        // The fraction lies between the 19 characters of whole seconds and the Z: of "...16.250Z",
        // 24 characters long, 4 are taken, and "0" before ".250" makes 0.25.
        const auto rest = number("0" + std::string(text.substr(19, text.size() - 20)));
        if (!rest) {
            return std::nullopt;
        }
        fraction = *rest;
    }
    // timegm takes the fields as UTC, where mktime would apply the local time zone; the
    // subtraction then moves the count from the Unix epoch to the one Date uses.
    const auto unix = static_cast<double>(::timegm(&fields)) + fraction;
    return Date{unix - kReferenceDateUnixSeconds};
}

// Each `<tag ...>...</tag>` element of the text, in order.
template <typename Visit>
void forEachElement(std::string_view text, std::string_view tag, Visit visit) {
    // The space after the tag keeps longer tag names that begin the same way from matching.
    const std::string open = "<" + std::string(tag) + " ";
    const std::string close = "</" + std::string(tag) + ">";
    for (auto at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
        const auto end = text.find(close, at);
        // An element that is never closed, as in a track cut short, ends the walk; those before it
        // have been visited already.
        if (end == std::string_view::npos) {
            return;
        }
        visit(text.substr(at, end - at));
    }
}

std::optional<Coordinate> coordinateOf(std::string_view element) {
    const auto latitude = attribute(element, "lat");
    const auto longitude = attribute(element, "lon");
    if (!latitude || !longitude) {
        return std::nullopt;
    }
    return Coordinate{*latitude, *longitude};
}

}  // namespace

JoinedRoute joinRoutes(const std::vector<std::filesystem::path>& tracks, Date from, Date to) {
    JoinedRoute route;
    for (const auto& file : tracks) {
        const auto text = readTrack(file);
        if (!text) {
            continue;
        }
        // Set as soon as the file is read, even when none of its points falls within the span.
        route.anyTrack = true;
        route.timeLapse = route.timeLapse || GpxTrack::marks(file).timeLapse;
        forEachElement(*text, "trkpt", [&](std::string_view element) {
            const auto coordinate = coordinateOf(element);
            const auto timeText = between(element, "<time>", "</time>");
            const auto time = timeText ? isoTime(*timeText) : std::nullopt;
            // Both ends of the span are included.
            if (!coordinate || !time || *time < from || *time > to) {
                return;
            }
            Location location;
            location.coordinate = *coordinate;
            if (const auto speed = between(element, "<gpxtpx:speed>", "</gpxtpx:speed>")) {
                location.speed = number(*speed);
            }
            if (const auto course = between(element, "<gpxtpx:course>", "</gpxtpx:course>")) {
                location.course = number(*course);
                // The heading is derived from the course, so it is set only when the course
                // parsed.
                if (location.course) {
                    location.heading = compassDirection(*location.course);
                }
            }
            route.points.push_back({*time, location});
        });
        forEachElement(*text, "wpt", [&](std::string_view element) {
            const auto coordinate = coordinateOf(element);
            const auto timeText = between(element, "<time>", "</time>");
            const auto time = timeText ? isoTime(*timeText) : std::nullopt;
            if (!coordinate || !time || *time < from || *time > to) {
                return;
            }
            Waypoint waypoint;
            waypoint.time = *time;
            Location location;
            location.coordinate = *coordinate;
            waypoint.location = location;
            waypoint.name = unescapeXml(between(element, "<name>", "</name>").value_or(""));
            waypoint.type = unescapeXml(between(element, "<type>", "</type>").value_or(""));
            route.waypoints.push_back(waypoint);
        });
    }
    // Consecutive tracks may both hold the fix taken at their boundary.
    const auto byTime = [](const auto& a, const auto& b) { return a.time < b.time; };
    // unique compares neighbours only, so the sort has to come first. Fixes with the same time but
    // different locations both stay.
    std::stable_sort(route.points.begin(), route.points.end(), byTime);
    route.points.erase(std::unique(route.points.begin(), route.points.end(),
                                   [](const TrackPoint& a, const TrackPoint& b) {
                                       return a.time == b.time && a.location == b.location;
                                   }),
                       route.points.end());
    std::stable_sort(route.waypoints.begin(), route.waypoints.end(), byTime);
    return route;
}

}  // namespace trovix
