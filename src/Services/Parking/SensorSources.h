#pragma once

#include <optional>
#include <string>

namespace trovix {

// What the recorder watches besides the camera, as the screens name it: the ignition's power
// supply ("power supply ACAD") and the accelerometer; none where there is none. Set by the
// recorder when it starts watching, read by the settings screen. Main queue.
class SensorSources {
public:
    std::optional<std::string> ignition;
    std::optional<std::string> accelerometer;
};

}  // namespace trovix
