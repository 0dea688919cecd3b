#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Capture/CaptureSources.h"
#include "Platform/Input/KeyWatcher.h"
#include "Platform/Power/PowerSupply.h"
#include "Platform/Sensors/Accelerometer.h"
#include "Render/RenderFactory.h"
#include "Services/Impact/ImpactDetector.h"

namespace trovix {

// The command line of both programs (trovix and trovix-record). Scripts depend on these names.
struct RecorderOptions {
    std::optional<std::string> home;
    // --documents DIR: the segments, saved videos and kept moments go there (a memory card's
    // folder) while the settings and the log stay in the home. A folder that is not there is
    // made only at the top of a mounted drive; otherwise the card is missing and recording
    // waits for it, or, with --documents-fallback, records to the home's folder this run.
    std::optional<std::string> documents;
    bool documentsFallback = false;
    CaptureSources sources;  // --camera, --audio
    std::string gps;         // gpsd | replay:PATH | none
    std::optional<RendererKind> renderer;
    std::optional<double> segmentSeconds;
    // --kept-seconds N: the seconds of the road before and after a kept moment whose segments
    // are kept with it (30); 0 keeps the moment's own segment and the one before.
    std::optional<double> keptSeconds;
    // --preview-width: trovix-record sizes the overlay text as the application does for a
    // preview this many pixels wide (its car screen); the frame's own width when absent.
    std::optional<int> previewWidth;
    // --protect-key DEVICE:KEY: a hardware button (an evdev key) that keeps the moment.
    std::optional<KeySpec> protectKey;
    // --accel iio:NAME|evdev:PATH|replay:FILE|none: the accelerometer whose impacts keep the
    // moment (unset: the first one found).
    AccelerometerSource accelerometer;
    // --impact off|low|medium|high: how hard a jolt must be (unset: the stored setting).
    std::optional<ImpactSensitivity> impactSensitivity;
    // --parking on|off: whether a parked car is recorded in time-lapse (unset: the stored
    // setting); --parking-key DEVICE:KEY: a key held while the car is parked (a handbrake
    // switch); --ignition power:NAME|power:/PATH|none: the power supply that is online while
    // the ignition is on (unset: the one Mains supply); --parking-still on|off: whether
    // standing still parks too (unset: the stored setting); --parking-after SECONDS: how long
    // the car must stand for it (600).
    std::optional<bool> parkingMode;
    std::optional<double> parkingAfter;
    std::optional<KeySpec> parkingKey;
    IgnitionSource ignition;
    std::optional<bool> parkingWhenStill;
    // --web [ADDRESS:]PORT: the phone page is served there (every interface when no address is
    // given; port 0: one the system chooses); the application serves it for this run whatever
    // its setting says.
    struct WebListen {
        std::string address = "0.0.0.0";
        int port = 8080;
    };
    std::optional<WebListen> web;
    // --web-name NAME (again for more): a name the phone page is reached by besides this
    // computer's hostname and addresses; a request naming any other host is refused.
    std::vector<std::string> webNames;
    // trovix-record --pair: the running recorder of this home opens its phone page's pairing
    // window, and this command shows the code and the QR code until a phone pairs;
    // --forget-phones: every paired phone must pair again (in the running recorder, or in the
    // stored sessions when none runs). Nothing records.
    enum class PhoneCommand { pair, forget };
    std::optional<PhoneCommand> phoneCommand;
    // --fleet FILE: the fleet upload's configuration (unset: fleet.conf in the settings
    // folder, when there is one; without either nothing is uploaded).
    std::optional<std::string> fleet;
    bool recordAtStart = false;  // --record: the application records as its main screen shows
    bool helpRequested = false;  // --help: print the usage and end

    // Unset choices take the machine's defaults: the first V4L2 camera that opens, else the
    // test camera; PulseAudio when its socket answers, else the test tone; gpsd when it
    // answers, else the bundled simulated drive.
    static std::optional<RecorderOptions> parse(const std::vector<std::string>& arguments,
                                                std::string& error);
    static std::string usage(const std::string& program);
};

}  // namespace trovix
