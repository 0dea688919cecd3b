/*
 * Builds the short texts that describe an incident: why it was kept, where it happened and how
 * much of it remains. The wording comes from the string table, with figures formatted here put in
 * place of its marks; the place text is assembled without the table. Nothing is held between
 * calls, so they can come in any order.
 */
#include "Services/Incidents/IncidentText.h"

#include <charconv>
#include <cmath>

namespace trovix {
namespace {

// Whatever the locale: the texts around the figure are the localised part.
std::string fixed(double value, int decimals) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // to_chars writes no terminating zero, so the end it reports sets the length.
    return std::string(buffer, result.ptr);
}

std::string filled(std::string text, const std::string& first, const std::string& second = {}) {
    // Only the first occurrence of each mark is replaced, and an absent mark is skipped: "%1 of
    // %2" with 1 and 2 becomes "1 of 2".
    for (const auto& [mark, value] : {std::pair{"%1", first}, std::pair{"%2", second}}) {
        if (const auto at = text.find(mark); at != std::string::npos) {
            text.replace(at, 2, value);
        }
    }
    return text;
}

}  // namespace

std::string incidentReasonText(const Incident& incident, const StringTable& strings) {
    const std::string peak = fixed(incident.peakG.value_or(0), 1);
    switch (incident.kind) {
        case Incident::Kind::protect:
            return strings.localized("Incident__Protected");
        case Incident::Kind::impact:
            return filled(strings.localized("Incident__Impact"), peak);
        case Incident::Kind::saved:
            return strings.localized("Incident__Saved");
        case Incident::Kind::parkedImpact:
            return filled(strings.localized("Incident__ParkedImpact"), peak);
    }
    return {};
}

std::string incidentPlaceText(const Incident& incident) {
    if (!incident.place) {
        return {};
    }
    const double latitude = incident.place->latitude;
    const double longitude = incident.place->longitude;
    // The letter carries the sign, so the figure is absolute: latitude -33.5 reads 33.50000° S.
    // Zero counts as N and E.
    return fixed(std::abs(latitude), 5) + "\u00B0 " + (latitude < 0 ? "S" : "N") + ", " +
           fixed(std::abs(longitude), 5) + "\u00B0 " + (longitude < 0 ? "W" : "E");
}

std::string incidentKeptText(const Incident& incident, const StringTable& strings) {
    if (incident.awaitsSegments()) {
        return strings.localized("Incident__BeingKept");
    }
    const std::size_t kept = incident.keptSegments();
    const std::size_t all = incident.segments.size();
    // Tested before the singular, so 1 of 2 is told as a loss.
    if (kept < all) {
        return filled(strings.localized("Incident__SegmentsLeft"), std::to_string(kept),
                      std::to_string(all));
    }
    return kept == 1 ? strings.localized("Incident__OneSegmentKept")
                     : filled(strings.localized("Incident__SegmentsKept"), std::to_string(kept));
}

}  // namespace trovix
