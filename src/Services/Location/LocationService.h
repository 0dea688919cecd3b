#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Location/ILocationManager.h"
#include "Services/Location/ILocationService.h"

namespace trovix {

class LocationService final : public ILocationService,
                              public std::enable_shared_from_this<LocationService> {
public:
    LocationService(std::shared_ptr<ILogWriter> logger, std::shared_ptr<ILocationManager> manager)
        : logger_(std::move(logger)), locationManager_(std::move(manager)) {}

    // Also runs again on every authorization change.
    void startLocationTracking() override;
    Observable<Location>& locationObserver() override { return locationObserver_; }

    void didUpdateLocations(const std::vector<LocationFix>& fixes);
    void didFailWithError(const std::string& error);

private:
    std::shared_ptr<ILogWriter> logger_;
    std::shared_ptr<ILocationManager> locationManager_;
    Observable<Location> locationObserver_;  // main thread
    // Implausible fixes are reported at most once a minute (main thread).
    std::size_t ignoredFixes_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastImplausibleReport_;
};

}  // namespace trovix
