#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Dispatch/IMainQueue.h"
#include "Platform/Location/ILocationManager.h"
#include "Platform/Location/NmeaSentence.h"

namespace trovix {

// Plays a recorded NMEA log as if a receiver delivered it: one fix at a time on the main
// queue, spaced as the log's own times say (1 s when they do not), starting over at the end.
// For demonstrations and machines without a receiver. A log without any usable fix counts as
// a refused location. Only a regular file of at most kLargestLog bytes is read, opened without
// blocking: a FIFO, a device or a link to one never holds up the program.
class NmeaReplayLocationManager final
    : public ILocationManager,
      public std::enable_shared_from_this<NmeaReplayLocationManager> {
public:
    NmeaReplayLocationManager(const std::filesystem::path& log,
                              std::shared_ptr<IMainQueue> mainQueue);

    void setDelegate(Delegate delegate) override { delegate_ = std::move(delegate); }
    LocationAuthorization authorizationStatus() const override;
    void requestAlwaysAuthorization() override {}
    void requestWhenInUseAuthorization() override {}
    void startUpdatingLocation() override;

    static constexpr std::int64_t kLargestLog = 64 * 1024 * 1024;

    std::size_t fixCount() const { return fixes_.size(); }
    // Why the log gave no fixes when it could not be read; empty otherwise.
    const std::string& problem() const { return problem_; }

private:
    void deliverNext();

    std::vector<NmeaFix> fixes_;
    std::string problem_;
    std::shared_ptr<IMainQueue> mainQueue_;
    Delegate delegate_;
    std::size_t next_ = 0;
    bool running_ = false;
};

}  // namespace trovix
