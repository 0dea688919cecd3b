/*
 * Turns repeated readings of one power supply into calls on the engine. A thread reads the state,
 * compares it with the last one told and posts each change to the main queue, where the engine is
 * called if it still exists. The destructor sets the stopping flag, wakes the thread and joins it.
 */
#include "Engine/IgnitionWatch.h"

#include "Core/Logging/LogMacros.h"

namespace trovix {

std::unique_ptr<IgnitionWatch> IgnitionWatch::start(const IgnitionSource& source,
                                                    const std::filesystem::path& classRoot,
                                                    std::shared_ptr<IRecordingEngine> engine,
                                                    std::shared_ptr<IMainQueue> mainQueue,
                                                    std::shared_ptr<ILogWriter> logger,
                                                    std::string& why) {
    const auto supply = findIgnitionSupply(source, classRoot, why);
    if (!supply) {
        // A missing supply is an error only when that kind was asked for; kinds other than these
        // two return null without a log line.
        if (source.kind == IgnitionSource::Kind::power) {
            TROVIX_LOG_ERROR(logger, "Ignition: " + why + "; parking by the ignition is off");
        } else if (source.kind == IgnitionSource::Kind::automatic) {
            TROVIX_LOG_INFO(logger, "Ignition: " + why + "; parking by the ignition is off");
        }
        return nullptr;
    }
    std::unique_ptr<IgnitionWatch> watch(new IgnitionWatch());
    watch->supply_ = *supply;
    watch->logger_ = logger;
    TROVIX_LOG_INFO(logger, "Ignition: " + watch->description() + " (" + supply->folder.string() +
                                "), offline parks");
    // Started last, since the thread reads the supply and the logger without a lock. The bare
    // pointer holds because the destructor joins the thread before the members go.
    watch->thread_ =
        std::thread([self = watch.get(), weakEngine = std::weak_ptr<IRecordingEngine>(engine),
                     mainQueue] { self->run(weakEngine, mainQueue); });
    return watch;
}

IgnitionWatch::~IgnitionWatch() {
    {
        // Set under the mutex, so that the thread cannot miss the wake between testing the flag
        // and falling asleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void IgnitionWatch::run(std::weak_ptr<IRecordingEngine> engine,
                        std::shared_ptr<IMainQueue> mainQueue) {
    std::optional<bool> told;
    bool unreadable = false;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        std::string error;
        const auto online = readPowerSupplyOnline(supply_.folder, error);
        if (!online && !unreadable) {
            // Said once: it is looked at twice a second.
            TROVIX_LOG_ERROR(logger_, "Ignition: " + description() + " cannot be read (" + error +
                                          "); its last state holds until it reads again");
        } else if (online && unreadable) {
            TROVIX_LOG_INFO(logger_, "Ignition: " + description() + " reads again");
        }
        unreadable = !online;
        // An empty `told` differs from both states, so the first reading is told. A failed read
        // leaves it alone: online, unreadable, online tells the engine once.
        if (online && online != told) {
            told = online;
            TROVIX_LOG_INFO(
                logger_, "Ignition: " + description() + (*online ? " is online" : " is offline"));
            mainQueue->async([engine, on = *online] {
                if (const auto target = engine.lock()) {
                    target->ignitionChanged(on);
                }
            });
        }
        lock.lock();
        wake_.wait_for(lock, std::chrono::duration<double>(kPollSeconds),
                       [this] { return stopping_; });
    }
}

}  // namespace trovix
