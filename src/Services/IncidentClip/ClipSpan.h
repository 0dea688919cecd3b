#pragma once

#include <string>

#include "Services/IncidentClip/IIncidentClips.h"
#include "Services/RecordsManager/IRecordsManager.h"

namespace trovix {

// What a new span for an incident's clip came to.
struct ClipSpanChange {
    bool remade = false;  // the span is stored and the clip is being made again
    // The span reaches before the oldest of its segments still there, or past the newest:
    // the clip starts later, or ends sooner, than asked.
    bool shortBefore = false;
    bool shortAfter = false;
};

// Sets the span of the incident `id`'s clip (whole seconds before and after its moment, within
// the incident's bounds) and has its clip and manifest made again. The segments the new span
// touches are kept with the incident when they still exist: a temporary one is saved, a saved
// one the incident did not name yet is named; those gone are said in the outcome.
ClipSpanChange changeClipSpan(IRecordsManager& records, IIncidentClips& clips,
                              const std::string& id, int secondsBefore, int secondsAfter);

}  // namespace trovix
