#pragma once

#include "Engine/IRecordingEngine.h"

namespace trovix {

// The status line's string key for a problem, as every front end says it.
const char* statusKey(RecordingProblem problem);

}  // namespace trovix
