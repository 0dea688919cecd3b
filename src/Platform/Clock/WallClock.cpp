#include "Platform/Clock/WallClock.h"

#include <time.h>

namespace trovix {

Date SystemWallClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const double unixSeconds =
        static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    return Date{unixSeconds - kReferenceDateUnixSeconds};
}

}  // namespace trovix
