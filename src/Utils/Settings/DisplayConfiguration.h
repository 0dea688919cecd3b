#pragma once

namespace trovix {

struct DisplayConfiguration {
    bool showSpeed = true;
    bool showCoordinates = true;
    bool showHeading = true;
    bool showTime = true;
    // Keep the camera preview visible while recording; it does not affect the overlay.
    bool showRecording = true;

    bool operator==(const DisplayConfiguration&) const = default;
};

}  // namespace trovix
