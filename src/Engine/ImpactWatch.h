#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "Core/Logging/ILogWriter.h"
#include "Engine/IRecordingEngine.h"
#include "Platform/Dispatch/IMainQueue.h"
#include "Platform/Sensors/Accelerometer.h"
#include "Services/Impact/ImpactDetector.h"
#include "Services/Parking/MotionDetector.h"

namespace trovix {

// The accelerometer's impacts, each told to the engine on the main queue, which keeps the
// moment as a protect does, and the motion it feels, which ends a parking that standing still
// began. The samples are looked at on the sensor's own thread; those no
// accelerometer can give are ignored, the first said at once and their number when it stops.
class ImpactWatch {
public:
    // Nothing, with `error` set, when the sensor cannot be read. Main queue.
    static std::unique_ptr<ImpactWatch> start(std::unique_ptr<IAccelerometer> sensor,
                                              ImpactSensitivity sensitivity,
                                              std::shared_ptr<IRecordingEngine> engine,
                                              std::shared_ptr<IMainQueue> mainQueue,
                                              std::shared_ptr<ILogWriter> logger,
                                              std::string& error);
    ~ImpactWatch();

    // Any thread; the next sample is judged by it.
    void setSensitivity(ImpactSensitivity sensitivity) { sensitivity_ = sensitivity; }
    std::string description() const { return description_; }

private:
    ImpactWatch() = default;

    std::atomic<ImpactSensitivity> sensitivity_{ImpactSensitivity::medium};
    ImpactDetector detector_{ImpactSensitivity::medium};  // the sensor's thread only
    MotionDetector motion_;                               // the sensor's thread only
    bool saidIgnored_ = false;                            // the sensor's thread only
    std::string description_;
    std::shared_ptr<ILogWriter> logger_;
    std::unique_ptr<IAccelerometer> sensor_;  // last: stopped first
};

}  // namespace trovix
