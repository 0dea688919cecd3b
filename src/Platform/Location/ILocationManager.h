#pragma once

#include <functional>
#include <string>
#include <vector>

namespace trovix {

// One fix as a receiver reports it: degrees, metres per second (negative when unknown) and
// the course in degrees clockwise from north (negative when unknown).
struct LocationFix {
    double latitude = 0;
    double longitude = 0;
    double speed = -1;
    double course = -1;
};

enum class LocationAuthorization {
    notDetermined,
    restricted,
    denied,
    authorizedAlways,
    authorizedWhenInUse
};

// The machine's source of fixes. Its callbacks arrive on the main thread.
class ILocationManager {
public:
    struct Delegate {
        std::function<void(const std::vector<LocationFix>&)> didUpdateLocations;
        std::function<void(const std::string& error)> didFailWithError;
        std::function<void(LocationAuthorization)> didChangeAuthorization;
    };

    virtual ~ILocationManager() = default;
    virtual void setDelegate(Delegate delegate) = 0;
    virtual LocationAuthorization authorizationStatus() const = 0;
    virtual void requestAlwaysAuthorization() = 0;
    virtual void requestWhenInUseAuthorization() = 0;
    virtual void startUpdatingLocation() = 0;
};

}  // namespace trovix
