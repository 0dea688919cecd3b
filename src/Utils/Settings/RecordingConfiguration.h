#pragma once

#include "Utils/Settings/DisplayConfiguration.h"
#include "Utils/Settings/VideoConfiguration.h"

namespace trovix {

struct RecordingConfiguration {
    VideoConfiguration video;
    DisplayConfiguration display;

    bool operator==(const RecordingConfiguration&) const = default;
};

}  // namespace trovix
