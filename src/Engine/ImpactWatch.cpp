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
        [self, weakEngine, mainQueue, logger](const AccelerationSample& sample) {
            self->detector_.setSensitivity(self->sensitivity_.load());
            const auto impact = self->detector_.add(sample);
            if (self->motion_.add(sample)) {
                // At most once a second: the engine counts standing still from it.
                mainQueue->async([weakEngine] {
                    if (const auto engine = weakEngine.lock()) {
                        engine->motionFelt();
                    }
                });
            }
            if (self->detector_.ignoredSamples() > 0 && !self->saidIgnored_) {
                // Said once: a broken sensor gives such samples many times a second. How many
                // there were is said when the watch stops.
                self->saidIgnored_ = true;
                char values[160];
                std::snprintf(values, sizeof values, "%g s: %g, %g, %g m/s²", sample.time, sample.x,
                              sample.y, sample.z);
                TROVIX_LOG_ERROR(logger, "Accelerometer " + self->description_ +
                                             ": a sample no accelerometer can give is ignored (" +
                                             values + "); impacts are still looked for");
            }
            if (impact) {
                // Told at the end of its peak window: its own time is that much earlier (none
                // when the sensor's clock began again meanwhile).
                const double since = sample.time - impact->time;
                const Date when{SystemWallClock().now().timeIntervalSinceReferenceDate -
                                (since > 0 ? since : 0.0)};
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
    watch->logger_ = std::move(logger);
    return watch;
}

ImpactWatch::~ImpactWatch() {
    sensor_.reset();
    // The sensor's thread has ended: the detector is this thread's now.
    if (const std::uint64_t ignored = detector_.ignoredSamples(); ignored > 0 && logger_) {
        TROVIX_LOG_ERROR(
            logger_, "Accelerometer " + description_ + ": " + std::to_string(ignored) +
                         (ignored == 1 ? " sample" : " samples") +
                         " ignored, not a number or beyond " +
                         std::to_string(static_cast<int>(ImpactDetector::kLargestReadingG)) + " g");
    }
}

}  // namespace trovix
