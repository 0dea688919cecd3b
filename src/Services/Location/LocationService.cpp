#include "Services/Location/LocationService.h"

#include <algorithm>
#include <cmath>

#include "Core/Logging/LogMacros.h"

namespace trovix {

void LocationService::startLocationTracking() {
    std::weak_ptr<LocationService> weakSelf = weak_from_this();
    locationManager_->setDelegate({[weakSelf](const std::vector<LocationFix>& fixes) {
                                       if (auto self = weakSelf.lock()) {
                                           self->didUpdateLocations(fixes);
                                       }
                                   },
                                   [weakSelf](const std::string& error) {
                                       if (auto self = weakSelf.lock()) {
                                           self->didFailWithError(error);
                                       }
                                   },
                                   [weakSelf](LocationAuthorization) {
                                       if (auto self = weakSelf.lock()) {
                                           self->startLocationTracking();
                                       }
                                   }});
    switch (locationManager_->authorizationStatus()) {
        case LocationAuthorization::authorizedAlways:
        case LocationAuthorization::authorizedWhenInUse:
            locationManager_->startUpdatingLocation();
            break;
        case LocationAuthorization::notDetermined:
            locationManager_->requestAlwaysAuthorization();
            locationManager_->requestWhenInUseAuthorization();
            break;
        case LocationAuthorization::restricted:
        case LocationAuthorization::denied:
            locationObserver_.notify(std::nullopt);
            TROVIX_LOG_INFO(logger_, "Location authorization did restricted");
            break;
    }
}

namespace {

// Faster than any car: a receiver reporting more has a fault or a damaged sentence.
constexpr double kFastestPlausibleSpeed = 150;  // metres per second (540 km/h)
constexpr auto kImplausibleReportInterval = std::chrono::seconds(60);

bool isPlausible(const LocationFix& fix) {
    const auto within = [](double value, double low, double high) {
        return std::isfinite(value) && value >= low && value <= high;
    };
    // Negative speed and course mean "unknown", which is fine.
    return within(fix.latitude, -90, 90) && within(fix.longitude, -180, 180) &&
           (fix.speed < 0 || within(fix.speed, 0, kFastestPlausibleSpeed)) &&
           (fix.course < 0 || within(fix.course, 0, 360)) && !std::isnan(fix.speed) &&
           !std::isnan(fix.course);
}

}  // namespace

void LocationService::didUpdateLocations(const std::vector<LocationFix>& fixes) {
    // The first plausible fix of the batch: what could not be true is never drawn on footage.
    const auto plausible = std::find_if(fixes.begin(), fixes.end(), isPlausible);
    const auto implausible = static_cast<std::size_t>(std::count_if(
        fixes.begin(), fixes.end(), [](const LocationFix& f) { return !isPlausible(f); }));
    if (implausible > 0) {
        ignoredFixes_ += implausible;
        const auto now = std::chrono::steady_clock::now();
        if (!lastImplausibleReport_ ||
            now - *lastImplausibleReport_ >= kImplausibleReportInterval) {
            TROVIX_LOG_WARNING(logger_, "Ignored " + std::to_string(ignoredFixes_) +
                                            " implausible location fix(es), the latest at " +
                                            std::to_string(fixes.back().latitude) + ", " +
                                            std::to_string(fixes.back().longitude));
            lastImplausibleReport_ = now;
            ignoredFixes_ = 0;
        }
    }
    if (plausible == fixes.end()) {
        return;
    }
    const LocationFix& fix = *plausible;
    Location location;
    location.coordinate = {fix.latitude, fix.longitude};
    // A stationary receiver and an unknown speed both give no speed.
    if (fix.speed > 0) {
        location.speed = fix.speed;
    }
    if (fix.speed >= 0) {
        location.groundSpeed = fix.speed;
    }
    location.heading = compassDirection(fix.course);
    if (fix.course >= 0) {
        location.course = fix.course;
    }
    locationObserver_.notify(location);
    TROVIX_LOG_DEBUG(logger_, "Location update: " + debugText(location));
}

void LocationService::didFailWithError(const std::string& error) {
    TROVIX_LOG_ERROR(logger_, "Location error: " + error);
}

}  // namespace trovix
