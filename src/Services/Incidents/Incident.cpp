/*
 * Turns an incident into its stored JSON and back, and answers questions about the state of its
 * segments. encoded writes what the incident holds; decode trusts nothing in the text, checks each
 * field's presence, type and range before reading it, and gives up at the first one that fails,
 * with the reason in `why`. The words for kinds and states come from kindKey and stateKey in both
 * directions, so the two sides agree. Segments are matched by the start time at the front of their
 * names, because the rest of a name can change.
 */
#include "Services/Incidents/Incident.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace trovix {
namespace {

// decode accepts this number alone, so raising it makes the incidents already stored unreadable
// unless decode learns to take both.
constexpr int kFormat = 1;
constexpr const char* kSeparator = "-=-";

// The part of a segment's name its start is written in.
std::string startPart(const std::string& file) {
    // A name without the separator gives an empty start, which sameSegment treats as matching
    // nothing.
    const auto separator = file.find(kSeparator);
    return separator == std::string::npos ? std::string() : file.substr(0, separator);
}

bool isFiniteNumber(const nlohmann::json& value) {
    return value.is_number() && std::isfinite(value.get<double>());
}

// A bare segment file name, as the lists name them: nothing that reaches another folder.
bool isSegmentName(const std::string& name) {
    // The stored name has to parse as a record's as well, so a list entry that could not be a
    // segment is refused when it is read.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != ".." &&
           Record::fromFile(name).has_value();
}

// The id becomes a file name in the incidents' folder. With no slash among the allowed characters
// and no point in front, it can be neither a path nor "..", while what idFor gives, such as
// "820605080.461234", passes.
bool isIdentifier(const std::string& id) {
    return !id.empty() && id.size() <= 40 &&
           id.find_first_not_of("0123456789.-") == std::string::npos && id.front() != '.' &&
           id.front() != '-';
}

std::optional<IncidentSegment::State> stateFromKey(const std::string& key) {
    // Tries each state against stateKey, so the words stand in one place. A new state has to be
    // added to this list as well as to the switch there, or decode refuses the incidents that hold
    // it.
    for (const auto state : {IncidentSegment::State::awaited, IncidentSegment::State::kept,
                             IncidentSegment::State::gone}) {
        if (key == Incident::stateKey(state)) {
            return state;
        }
    }
    return std::nullopt;
}

}  // namespace

// "820605080.5-=-x" and "820605080.5-=-y" are the same segment. The starts are compared as text,
// so "820605080.50" would be another one. Two names without the separator do not match, even when
// they are equal.
bool sameSegment(const std::string& a, const std::string& b) {
    const std::string start = startPart(a);
    return !start.empty() && start == startPart(b);
}

std::size_t Incident::keptSegments() const {
    std::size_t kept = 0;
    for (const auto& segment : segments) {
        kept += segment.state == IncidentSegment::State::kept ? 1 : 0;
    }
    return kept;
}

bool Incident::awaitsSegments() const {
    for (const auto& segment : segments) {
        if (segment.state == IncidentSegment::State::awaited) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> Incident::firstKept() const {
    for (const auto& segment : segments) {
        if (segment.state == IncidentSegment::State::kept) {
            return segment.file;
        }
    }
    return std::nullopt;
}

// The six decimals are fixed, so 5.25 gives "5.250000", and a moment before the reference date is
// raised to "0.000000" to keep a minus sign out. Moments that round to the same microsecond share
// an id, and the store then replaces the first with the second.
std::string Incident::idFor(Date moment) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer,
                                      std::max(0.0, moment.timeIntervalSinceReferenceDate),
                                      std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

Incident Incident::savedSegment(const Record& saved, Date moment) {
    Incident incident;
    incident.id = idFor(moment);
    incident.kind = Kind::saved;
    incident.moment = moment;
    incident.segments.push_back({saved.file.filename().string(), IncidentSegment::State::kept});
    return incident;
}

const char* Incident::kindKey(Kind kind) {
    switch (kind) {
        case Kind::protect:
            return "protect";
        case Kind::impact:
            return "impact";
        case Kind::saved:
            return "saved";
        case Kind::parkedImpact:
            return "parked-impact";
    }
    // Reached only by a value outside the enum. A kind added without its own case would be stored
    // as "protect" and come back as that.
    return "protect";
}

std::optional<Incident::Kind> Incident::kindFromKey(const std::string& key) {
    for (const auto kind : {Kind::protect, Kind::impact, Kind::saved, Kind::parkedImpact}) {
        if (key == kindKey(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

const char* Incident::stateKey(IncidentSegment::State state) {
    switch (state) {
        case IncidentSegment::State::awaited:
            return "awaited";
        case IncidentSegment::State::kept:
            return "kept";
        case IncidentSegment::State::gone:
            return "gone";
    }
    return "gone";
}

std::string Incident::encoded() const {
    // momentUtc is there for people reading the file; decode goes by the number in `moment` and
    // ignores it.
    nlohmann::json stored{{"format", kFormat},
                          {"id", id},
                          {"kind", kindKey(kind)},
                          {"moment", moment.timeIntervalSinceReferenceDate},
                          {"momentUtc", isoTimeText(moment)}};
    // Values that are not known are left out instead of written as null, which decode would
    // refuse.
    if (peakG) {
        stored["peakG"] = *peakG;
    }
    if (place) {
        stored["place"] = {{"latitude", place->latitude}, {"longitude", place->longitude}};
    }
    if (speed) {
        stored["speed"] = *speed;
    }
    stored["span"] = {{"before", secondsBefore}, {"after", secondsAfter}};
    nlohmann::json list = nlohmann::json::array();
    for (const auto& segment : segments) {
        list.push_back({{"file", segment.file}, {"state", stateKey(segment.state)}});
    }
    stored["segments"] = std::move(list);
    return stored.dump(1) + "\n";
}

std::optional<Incident> Incident::decode(const std::string& text, std::string& why) {
    // With exceptions turned off, a text that does not parse gives a discarded value, and that is
    // not an object either.
    const auto stored = nlohmann::json::parse(text, nullptr, false);
    if (!stored.is_object()) {
        why = "not JSON";
        return std::nullopt;
    }
    // Each field goes through contains first, because operator[] on a const object must not be
    // given a missing key, and through a type check, because get throws on the wrong type.
    if (!stored.contains("format") || !stored["format"].is_number_integer() ||
        stored["format"].get<int>() != kFormat) {
        why = "not an incident of a known format";
        return std::nullopt;
    }
    Incident incident;
    if (!stored.contains("id") || !stored["id"].is_string() ||
        !isIdentifier(stored["id"].get<std::string>())) {
        why = "no usable id";
        return std::nullopt;
    }
    incident.id = stored["id"].get<std::string>();
    const auto kind = stored.contains("kind") && stored["kind"].is_string()
                          ? kindFromKey(stored["kind"].get<std::string>())
                          : std::nullopt;
    if (!kind) {
        why = "an unknown kind";
        return std::nullopt;
    }
    incident.kind = *kind;
    if (!stored.contains("moment") || !isFiniteNumber(stored["moment"])) {
        why = "no moment";
        return std::nullopt;
    }
    incident.moment = Date{stored["moment"].get<double>()};
    if (stored.contains("peakG")) {
        // An absent peak is fine, but one that is present and unusable refuses the whole incident;
        // place and speed are treated alike.
        if (!isFiniteNumber(stored["peakG"]) || stored["peakG"].get<double>() < 0) {
            why = "a peak that is not a number";
            return std::nullopt;
        }
        incident.peakG = stored["peakG"].get<double>();
    }
    if (stored.contains("place")) {
        const auto& place = stored["place"];
        if (!place.is_object() || !place.contains("latitude") || !place.contains("longitude") ||
            !isFiniteNumber(place["latitude"]) || !isFiniteNumber(place["longitude"]) ||
            std::abs(place["latitude"].get<double>()) > 90 ||
            std::abs(place["longitude"].get<double>()) > 180) {
            why = "a place that is not one";
            return std::nullopt;
        }
        incident.place =
            Coordinate{place["latitude"].get<double>(), place["longitude"].get<double>()};
    }
    if (stored.contains("speed")) {
        if (!isFiniteNumber(stored["speed"]) || stored["speed"].get<double>() < 0) {
            why = "a speed that is not one";
            return std::nullopt;
        }
        incident.speed = stored["speed"].get<double>();
    }
    // Incidents kept before a span could be set have the default one.
    if (stored.contains("span")) {
        const auto& span = stored["span"];
        const auto seconds = [&span](const char* key) -> std::optional<int> {
            if (!span.is_object() || !span.contains(key) || !span[key].is_number_integer()) {
                return std::nullopt;
            }
            // Read as 64 bits and narrowed only after the range check: 4294967301 converted
            // straight to a 32-bit int would become 5 and pass as the shortest span.
            const auto value = span[key].get<std::int64_t>();
            if (value < kShortestSpanSeconds || value > kLongestSpanSeconds) {
                return std::nullopt;
            }
            return static_cast<int>(value);
        };
        const auto before = seconds("before");
        const auto after = seconds("after");
        // Both halves are needed: a span with only one usable side is refused, not filled up with
        // the default.
        if (!before || !after) {
            why = "a span that is not one";
            return std::nullopt;
        }
        incident.secondsBefore = *before;
        incident.secondsAfter = *after;
    }
    if (!stored.contains("segments") || !stored["segments"].is_array() ||
        stored["segments"].size() > 64) {
        why = "no list of segments";
        return std::nullopt;
    }
    for (const auto& segment : stored["segments"]) {
        const bool usable = segment.is_object() && segment.contains("file") &&
                            segment["file"].is_string() && segment.contains("state") &&
                            segment["state"].is_string();
        const auto state =
            usable ? stateFromKey(segment["state"].get<std::string>()) : std::nullopt;
        // The state is tested first: it is empty when the entry is malformed, so the file name is
        // read only where it is known to be a string.
        if (!state || !isSegmentName(segment["file"].get<std::string>())) {
            why = "a segment that is not one";
            return std::nullopt;
        }
        incident.segments.push_back({segment["file"].get<std::string>(), *state});
    }
    return incident;
}

}  // namespace trovix
