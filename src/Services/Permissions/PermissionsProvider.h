#pragma once

#include <functional>
#include <memory>

#include "Platform/Capture/CameraCaptureDevice.h"
#include "Services/Permissions/IPermissionsProvider.h"

namespace trovix {

class PermissionsProvider final : public IPermissionsProvider {
public:
    // `locationReachable` answers whether the location source (gpsd or a replay) can be
    // reached; absent until a location source exists, and then location is not granted.
    PermissionsProvider(std::shared_ptr<ICameraCaptureDevice> captureDevice,
                        std::function<bool()> locationReachable = {})
        : captureDevice_(std::move(captureDevice)),
          locationReachable_(std::move(locationReachable)) {}

    PermissionState cameraAccess() const override { return state(MediaType::video); }
    PermissionState microphoneAccess() const override { return state(MediaType::audio); }
    bool locationAccess() const override { return locationReachable_ && locationReachable_(); }

private:
    PermissionState state(MediaType type) const {
        switch (captureDevice_->authorizationStatus(type)) {
            case AuthorizationStatus::notDetermined:
                return PermissionState::notDetermined;
            case AuthorizationStatus::restricted:
            case AuthorizationStatus::denied:
                return PermissionState::refused;
            case AuthorizationStatus::authorized:
                return PermissionState::granted;
        }
        return PermissionState::refused;
    }

    std::shared_ptr<ICameraCaptureDevice> captureDevice_;
    std::function<bool()> locationReachable_;
};

}  // namespace trovix
