#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "Platform/Dispatch/IMainQueue.h"
#include "Platform/Location/ILocationManager.h"
#include "Platform/Location/NmeaSentence.h"

namespace trovix {

// Plays a recorded NMEA log as if a receiver delivered it: one fix at a time on the main
// queue, spaced as the log's own times say (1 s when they do not), starting over at the end.
// For demonstrations and machines without a receiver. A log without any usable fix counts as
// a refused location.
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

    std::size_t fixCount() const { return fixes_.size(); }

private:
    void deliverNext();

    std::vector<NmeaFix> fixes_;
    std::shared_ptr<IMainQueue> mainQueue_;
    Delegate delegate_;
    std::size_t next_ = 0;
    bool running_ = false;
};

}  // namespace trovix
