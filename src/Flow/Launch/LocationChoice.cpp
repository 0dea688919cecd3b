#include "Flow/Launch/LocationChoice.h"

#include "Core/Logging/LogMacros.h"
#include "Platform/Location/GpsdLocationManager.h"
#include "Platform/Location/NmeaReplayLocationManager.h"

namespace trovix {
namespace {

class NoLocationManager final : public ILocationManager {
public:
    void setDelegate(Delegate delegate) override { delegate_ = std::move(delegate); }
    LocationAuthorization authorizationStatus() const override {
        return LocationAuthorization::restricted;
    }
    void requestAlwaysAuthorization() override {}
    void requestWhenInUseAuthorization() override {}
    void startUpdatingLocation() override {}

private:
    Delegate delegate_;
};

constexpr const char* kReplayPrefix = "replay:";

bool isReplay(const std::string& choice) {
    return choice.rfind(kReplayPrefix, 0) == 0;
}

}  // namespace

std::shared_ptr<ILocationManager> makeLocationManager(const std::string& choice,
                                                      std::shared_ptr<IMainQueue> mainQueue,
                                                      const std::shared_ptr<ILogWriter>& logger) {
    if (choice == "gpsd") {
        return std::make_shared<GpsdLocationManager>("localhost", "2947", std::move(mainQueue));
    }
    if (isReplay(choice)) {
        auto replay = std::make_shared<NmeaReplayLocationManager>(
            choice.substr(std::char_traits<char>::length(kReplayPrefix)), std::move(mainQueue));
        if (!replay->problem().empty() && logger) {
            TROVIX_LOG_IN(logger, LogLevel::error, "makeLocationManager(_:)",
                          "No GPS: the replay " + replay->problem());
        }
        return replay;
    }
    return std::make_shared<NoLocationManager>();
}

std::function<bool()> locationReachability(const std::string& choice) {
    if (choice == "gpsd") {
        return [] { return GpsdLocationManager::isReachable("localhost", "2947"); };
    }
    const bool replay = isReplay(choice);
    return [replay] { return replay; };
}

}  // namespace trovix
