/*
 * Checks the three texts that describe an incident (its reason, its place and what is kept of it)
 * against the words expected, one table row per kind. Each row fills an incident by hand, without
 * a store or files.
 */
#include <gtest/gtest.h>

#include "Services/Incidents/IncidentText.h"

namespace trovix {
namespace {

using State = IncidentSegment::State;

// How each kind of kept moment, its place and what is left of it are told.
TEST(IncidentTextTest, EveryKindPlaceAndStateIsToldAsTheListsSayIt) {
    const auto strings = StringTable::main();
    // The peak is rounded to one decimal, 4.06 giving "4.1" and 3.24 giving "3.2". A place has
    // five decimals, padded with zeros, and its sign becomes a letter: -33.8688 reads "33.86880"
    // with S. Without a place the text is empty.
    const struct {
        const char* name;
        Incident::Kind kind;
        std::optional<double> peakG;
        std::optional<Coordinate> place;
        std::vector<IncidentSegment> segments;
        const char* reason;
        const char* where;
        const char* kept;
    } cases[] = {
        {"a press being kept",
         Incident::Kind::protect,
         std::nullopt,
         std::nullopt,
         {{"1.000000-=-60.000000.mov", State::kept}, {"61.000000-=-0.000000.mov", State::awaited}},
         "Protected",
         "",
         "being kept"},
        {"an impact, north-east",
         Incident::Kind::impact,
         4.06,
         Coordinate{48.137433, 11.575491},
         {{"1.000000-=-60.000000.mov", State::kept}, {"61.000000-=-60.000000.mov", State::kept}},
         "Impact 4.1 g",
         "48.13743\u00B0 N, 11.57549\u00B0 E",
         "2 segments kept"},
        {"parked, south-west, one deleted",
         Incident::Kind::parkedImpact,
         3.24,
         Coordinate{-33.8688, -151.2093},
         {{"1.000000-=-1800.000000.mov", State::gone},
          {"1801.000000-=-60.000000.mov", State::kept}},
         "Parked: impact 3.2 g",
         "33.86880\u00B0 S, 151.20930\u00B0 W",
         "1 of 2 segments left"},
        {"a Save",
         Incident::Kind::saved,
         std::nullopt,
         std::nullopt,
         {{"1.000000-=-60.000000.mov", State::kept}},
         "Saved",
         "",
         "1 segment kept"},
    };
    for (const auto& c : cases) {
        Incident incident;
        incident.kind = c.kind;
        incident.peakG = c.peakG;
        incident.place = c.place;
        incident.segments = c.segments;
        EXPECT_EQ(incidentReasonText(incident, *strings), c.reason) << c.name;
        EXPECT_EQ(incidentPlaceText(incident), c.where) << c.name;
        // An awaited segment outweighs the count, so one kept and one awaited read "being kept". A
        // gone one switches to "1 of 2 segments left", and a single kept one takes the singular.
        EXPECT_EQ(incidentKeptText(incident, *strings), c.kept) << c.name;
    }
}

}  // namespace
}  // namespace trovix
