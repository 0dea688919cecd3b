#include "Engine/ImpactWatch.h"

#include <cstdio>

#include "Core/Logging/LogMacros.h"

namespace trovix {

std::unique_ptr<ImpactWatch> ImpactWatch::start(std::unique_ptr<IAccelerometer> sensor,
                                                ImpactSensitivity sensitivity,
                                                std::shared_ptr<IRecordingEngine> engine,
                                                std::shared_ptr<IMainQueue> mainQueue,
                                                std::shared_ptr<ILogWriter> logger,
                                                std::string& error) {
    std::unique_ptr<ImpactWatch> watch(new ImpactWatch());
    watch->sensitivity_ = sensitivity;
    watch->description_ = sensor->description();
    ImpactWatch* self = watch.get();
    const std::weak_ptr<IRecordingEngine> weakEngine = engine;
    // The handler runs on the sensor's thread, which the watch stops before it goes.
    const bool started = sensor->start(
        [self, weakEngine, mainQueue](const AccelerationSample& sample) {
            self->detector_.setSensitivity(self->sensitivity_.load());
            if (const auto impact = self->detector_.add(sample)) {
                // Told at the end of its peak window: its own time is that much earlier.
                const Date when{SystemWallClock().now().timeIntervalSinceReferenceDate -
                                (sample.time - impact->time)};
                mainQueue->async([weakEngine, peak = impact->peakG, when] {
                    if (const auto engine = weakEngine.lock()) {
                        engine->protectAfterImpact(peak, when);
                    }
                });
            }
        },
        error);
    if (!started) {
        TROVIX_LOG_ERROR(logger, "Accelerometer " + watch->description_ + ": " + error);
        return nullptr;
    }
    TROVIX_LOG_INFO(logger, std::string("Accelerometer ") + watch->description_ +
                                ", impact sensitivity " + nameOf(sensitivity));
    watch->sensor_ = std::move(sensor);
    return watch;
}

ImpactWatch::~ImpactWatch() {
    sensor_.reset();
}

}  // namespace trovix
