#pragma once

namespace trovix {

// One reading of an accelerometer: its time in seconds (any origin, increasing) and the
// acceleration along its three axes in m/s², gravity included.
struct AccelerationSample {
    double time = 0;
    double x = 0, y = 0, z = 0;
};

}  // namespace trovix
