#pragma once

#include <string>

#include "Core/Localization/StringTable.h"
#include "Services/Incidents/Incident.h"

namespace trovix {

// How an incident is told to people, in the lists of the car and of the phone alike.
// "Protected", "Impact 4.1 g", "Saved", "Parked: impact 3.2 g".
std::string incidentReasonText(const Incident& incident, const StringTable& strings);
// "48.85809° N, 2.29469° E"; empty without a place.
std::string incidentPlaceText(const Incident& incident);
// What is kept of it: "2 segments kept", "1 of 2 segments left", "being kept".
std::string incidentKeptText(const Incident& incident, const StringTable& strings);

}  // namespace trovix
