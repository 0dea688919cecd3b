#pragma once

#include "Services/RecordsManager/Record.h"

namespace trovix {

// Where a finished segment is reported when the loop registers it, so that its hash goes into
// the segment chain. Called on the main queue; returns at once, the hashing is done elsewhere.
class ISegmentEvidence {
public:
    virtual ~ISegmentEvidence() = default;
    virtual void segmentRegistered(const Record& segment) = 0;
};

}  // namespace trovix
