#pragma once

#include "Core/Observable/Observable.h"
#include "Services/Location/Location.h"

namespace trovix {

// Location fixes for the overlay, broadcast on the main thread; an absent value when access
// is refused.
class ILocationService {
public:
    virtual ~ILocationService() = default;
    virtual void startLocationTracking() = 0;
    virtual Observable<Location>& locationObserver() = 0;
};

}  // namespace trovix
