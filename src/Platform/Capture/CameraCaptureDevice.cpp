/*
 * Answers whether the configured camera and microphone can be used, by translating probe results
 * into authorization statuses. The state is probed again on each call and nothing is cached, so a
 * device plugged in or a permission changed shows up at the next question.
 */
#include "Platform/Capture/CameraCaptureDevice.h"

#include "Platform/Capture/CaptureProbe.h"

namespace trovix {
namespace {

// Keeps a node that exists but refuses access (denied) apart from one that isn't there
// (restricted).
AuthorizationStatus statusOf(CaptureProbe::NodeAccess access) {
    switch (access) {
        case CaptureProbe::NodeAccess::usable:
            return AuthorizationStatus::authorized;
        case CaptureProbe::NodeAccess::refused:
            return AuthorizationStatus::denied;
        case CaptureProbe::NodeAccess::absent:
            return AuthorizationStatus::restricted;
    }
    // Reached only by a value outside the enumeration; the other switches end the same way.
    return AuthorizationStatus::restricted;
}

// Only a V4L2 camera is probed. For example, a node that refuses access gives denied, and
// requestAccess() then answers false.
AuthorizationStatus cameraStatus(const CameraSource& camera) {
    switch (camera.kind) {
        case CameraSource::Kind::test:
        case CameraSource::Kind::file:
        case CameraSource::Kind::rtsp:  // reached or not, it is told by the stream itself
            return AuthorizationStatus::authorized;
        case CameraSource::Kind::v4l2:
            return statusOf(CaptureProbe::nodeAccess(camera.path));
    }
    return AuthorizationStatus::restricted;
}

AuthorizationStatus microphoneStatus(const MicrophoneSource& microphone) {
    switch (microphone.kind) {
        case MicrophoneSource::Kind::test:
            return AuthorizationStatus::authorized;
        case MicrophoneSource::Kind::none:
            return AuthorizationStatus::restricted;
        // A server that doesn't answer counts as denied; restricted is kept for having no
        // microphone configured.
        case MicrophoneSource::Kind::pulse:
            return CaptureProbe::soundServerAnswers() ? AuthorizationStatus::authorized
                                                      : AuthorizationStatus::denied;
        case MicrophoneSource::Kind::alsa:
            // A named ALSA device is checked by the capture pipeline itself; the sound nodes
            // must at least be usable.
            return CaptureProbe::nodeAccess("/dev/snd/timer") == CaptureProbe::NodeAccess::usable
                       ? AuthorizationStatus::authorized
                       : AuthorizationStatus::denied;
    }
    return AuthorizationStatus::restricted;
}

}  // namespace

// Anything other than video is answered for the microphone.
AuthorizationStatus CameraCaptureDevice::authorizationStatus(MediaType type) const {
    return type == MediaType::video ? cameraStatus(sources_.camera)
                                    : microphoneStatus(sources_.microphone);
}

void CameraCaptureDevice::requestAccess(MediaType type,
                                        std::function<void(bool granted)> answer) const {
    // Runs the callback before returning, so it must not be empty, and a caller must not hold a
    // lock that the callback also takes.
    answer(authorizationStatus(type) == AuthorizationStatus::authorized);
}

}  // namespace trovix
