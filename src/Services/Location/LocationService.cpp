#include "Services/Location/LocationService.h"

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

void LocationService::didUpdateLocations(const std::vector<LocationFix>& fixes) {
    if (fixes.empty()) {
        return;
    }
    const LocationFix& fix = fixes.front();
    Location location;
    location.coordinate = {fix.latitude, fix.longitude};
    // A stationary receiver and an unknown speed both give no speed.
    if (fix.speed > 0) {
        location.speed = fix.speed;
    }
    location.heading = compassDirection(fix.course);
    locationObserver_.notify(location);
    TROVIX_LOG_DEBUG(logger_, "Location update: " + debugText(location));
}

void LocationService::didFailWithError(const std::string& error) {
    TROVIX_LOG_ERROR(logger_, "Location error: " + error);
}

}  // namespace trovix
