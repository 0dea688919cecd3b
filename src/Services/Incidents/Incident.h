#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Clock/WallClock.h"
#include "Services/Location/Location.h"
#include "Services/RecordsManager/Record.h"

namespace trovix {

// One segment a kept moment asked for, by its file's name: the provisional name while it is
// recorded, the name it is saved under once kept.
struct IncidentSegment {
    enum class State {
        awaited,  // still recorded, or finished and not yet among the saved ones
        kept,     // among the saved segments
        gone,     // deleted, or never finished with a picture in it
    };

    std::string file;
    State state = State::awaited;

    bool operator==(const IncidentSegment&) const = default;
};

// A moment the driver or the recorder kept: a Protect, an impact, a Save from the player,
// an impact while parked; with where and how fast the car was, and the segments that show it.
struct Incident {
    enum class Kind { protect, impact, saved, parkedImpact };

    std::string id;  // digits and a point: a file name and a URL part as it is
    Kind kind = Kind::protect;
    Date moment;                            // the press, the blow as its sensor timed it, the Save
    std::optional<double> peakG;            // impacts
    std::optional<Coordinate> place;        // from the track, when there was a fix
    std::optional<double> speed;            // metres per second, from the same fix
    std::vector<IncidentSegment> segments;  // oldest first
    // The clip's span: whole seconds of the road before the moment and after it.
    int secondsBefore = kDefaultSpanSeconds;
    int secondsAfter = kDefaultSpanSeconds;

    static constexpr int kDefaultSpanSeconds = 30;
    static constexpr int kShortestSpanSeconds = 5;
    static constexpr int kLongestSpanSeconds = 120;

    bool operator==(const Incident&) const = default;

    std::size_t keptSegments() const;
    bool awaitsSegments() const;
    // The oldest kept segment's file name; none while nothing is kept.
    std::optional<std::string> firstKept() const;

    // "820605080.461234": the moment, as segment names write their start; unique enough for
    // moments a person or a blow makes, and never anything but digits and one point.
    static std::string idFor(Date moment);
    // A segment saved from the player: kept already, the moment where it was watched.
    static Incident savedSegment(const Record& saved, Date moment);

    // "protect", "impact", "saved", "parked-impact"; the stored and the served word.
    static const char* kindKey(Kind kind);
    static std::optional<Kind> kindFromKey(const std::string& key);
    static const char* stateKey(IncidentSegment::State state);

    // The stored form (JSON), and back; a text that is not an incident of ours gives none,
    // with `why` said.
    std::string encoded() const;
    static std::optional<Incident> decode(const std::string& text, std::string& why);
};

// Whether two segment file names name the same segment: the start a name begins with stays
// when the segment is renamed for its length (at registration, or by the repair at start).
bool sameSegment(const std::string& a, const std::string& b);

}  // namespace trovix
