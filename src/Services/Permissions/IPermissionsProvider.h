#pragma once

namespace trovix {

enum class PermissionState { notDetermined, refused, granted };

// Whether the recorder may use the camera, the microphone and location, asked at the moment
// of use (nothing is kept). Main thread.
class IPermissionsProvider {
public:
    virtual ~IPermissionsProvider() = default;
    virtual PermissionState cameraAccess() const = 0;
    virtual PermissionState microphoneAccess() const = 0;
    virtual bool locationAccess() const = 0;
};

}  // namespace trovix
