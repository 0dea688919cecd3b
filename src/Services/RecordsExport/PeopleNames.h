#pragma once

#include <filesystem>
#include <string>

#include "Platform/Clock/WallClock.h"
#include "Services/Incidents/Incident.h"

namespace trovix {

// The names files get when they leave the recorder (a drive, a phone): what a person reads,
// the local time of their moment to the second, rather than the recorder's own
// "<start>-=-<duration>.mov". Every name is valid on FAT and exFAT, the file systems of
// sticks and cards.
namespace PeopleNames {

// "Trovix 2027-01-02 18-00-47.mov": a segment by the local time it began.
std::string forSegment(Date start, const std::string& extension = ".mov");

// "Trovix 2027-01-02 18-00-47 impact 4.1 g.mp4": a clip by its moment and why it was kept.
std::string forClip(Date moment, const std::string& reason, const std::string& extension = ".mp4");

// "impact 4.1 g" (a point as decimal separator, whatever the locale); "impact" without a
// usable peak.
std::string impactReason(double peakG);
inline constexpr const char* kProtectedReason = "protected";

// The name an incident's clip goes out with: its moment and its reason ("protected",
// "impact 4.1 g", "parked impact 4.1 g", "saved").
std::string forClipOf(const Incident& incident);

// The name a file of the recorder's goes out with: a segment's (or its track's) by its start,
// anything else under its own name.
std::string forFile(const std::filesystem::path& file);

// `name` with what FAT and exFAT refuse taken out: control characters and \ / : * ? " < > |
// become "-", trailing dots and blanks go, and it is cut to 255 bytes at a character's start.
// An empty result becomes "Trovix".
std::string validOnRemovableDrives(const std::string& name);

// Whether FAT and exFAT take `name` as it is: none of what `validOnRemovableDrives` takes out,
// not "." or "..", at most 255 bytes. (Both compare names without case: two names differing
// only in case are one file there.)
bool isValidOnRemovableDrives(const std::string& name);

}  // namespace PeopleNames
}  // namespace trovix
