#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Core/Logging/ILogWriter.h"
#include "Engine/IRecordingEngine.h"
#include "Platform/Dispatch/IMainQueue.h"
#include "Platform/Power/PowerSupply.h"

namespace trovix {

// The ignition's power supply, looked at on a thread of its own every `kPollSeconds` (the
// kernel's driver tells no one when a supply changes without udev, and one read of a
// few-byte file is nothing), each change told to the engine on the main queue, the first
// state at once. A supply that cannot be read is said once and looked at again; while it
// cannot, the last state it gave holds. Stops when destroyed.
class IgnitionWatch {
public:
    static constexpr double kPollSeconds = 0.5;

    // Nothing, with the reason logged (and in `why`), when there is no ignition to watch.
    static std::unique_ptr<IgnitionWatch> start(const IgnitionSource& source,
                                                const std::filesystem::path& classRoot,
                                                std::shared_ptr<IRecordingEngine> engine,
                                                std::shared_ptr<IMainQueue> mainQueue,
                                                std::shared_ptr<ILogWriter> logger,
                                                std::string& why);
    ~IgnitionWatch();
    IgnitionWatch(const IgnitionWatch&) = delete;
    IgnitionWatch& operator=(const IgnitionWatch&) = delete;

    // "power supply ACAD"
    std::string description() const { return "power supply " + supply_.name; }

private:
    IgnitionWatch() = default;
    void run(std::weak_ptr<IRecordingEngine> engine, std::shared_ptr<IMainQueue> mainQueue);

    PowerSupply supply_;
    std::shared_ptr<ILogWriter> logger_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;  // under mutex_
    std::thread thread_;
};

}  // namespace trovix
