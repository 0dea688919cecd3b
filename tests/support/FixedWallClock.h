/*
 * Holds a wall clock at one instant until a test sets another; the value is atomic, so one thread
 * may set it while others read.
 */
#pragma once

#include <atomic>

#include "Platform/Clock/WallClock.h"

namespace trovix::testing {

class FixedWallClock final : public IWallClock {
public:
    explicit FixedWallClock(double secondsSinceReferenceDate = 0)
        : now_(secondsSinceReferenceDate) {}
    Date now() const override { return Date{now_.load()}; }
    void set(double secondsSinceReferenceDate) { now_ = secondsSinceReferenceDate; }

private:
    std::atomic<double> now_;
};

}  // namespace trovix::testing
