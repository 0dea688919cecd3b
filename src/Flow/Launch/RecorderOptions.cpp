/*
 * Turns the command line into RecorderOptions in two stages. A single pass over the arguments
 * checks each value as it is met and stops at the first bad one, with the reason in `error` and no
 * options returned. Only after the whole line has passed are the gaps filled, by probing for a
 * camera, a sound server and a location service, so a mistyped option costs no hardware access.
 * Help and the phone commands return before that stage.
 */
#include "Flow/Launch/RecorderOptions.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Platform/Bundle/MainBundle.h"
#include "Platform/Capture/CaptureProbe.h"
#include "Platform/Location/GpsdLocationManager.h"
#include "Services/Incidents/Incident.h"
#include "Utils/Settings/RecordingSettingRanges.h"

namespace trovix {
namespace {

// Cuts off any fraction, so 90.5 would read as "90"; it serves only for the limits in an error
// message.
std::string formatSeconds(double seconds) {
    return std::to_string(static_cast<long long>(seconds));
}

// A plain name must match exactly, while a prefix needs at least one more character after it:
// "replay:a" has 8 characters against a prefix of 7 and passes, but "replay:" alone does not.
bool isOneOf(const std::string& value, std::initializer_list<const char*> plain,
             std::initializer_list<const char*> prefixed) {
    for (const char* name : plain) {
        if (value == name) {
            return true;
        }
    }
    for (const char* prefix : prefixed) {
        const std::size_t length = std::strlen(prefix);
        if (value.size() > length && value.compare(0, length, prefix) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string RecorderOptions::usage(const std::string& program) {
    // The width is that of "usage: " (7), the program's name and one space, so later lines start
    // under the first option: for "trovix-record", 13 characters, that makes 21 spaces. A changed
    // first line needs the 8 changed with it.
    const std::string indent(program.size() + 8, ' ');
    return "usage: " + program + " [--home DIR] [--documents DIR [--documents-fallback]]\n" +
           indent + "[--camera test|v4l2:/dev/videoN|file:PATH|rtsp://HOST/PATH]\n" + indent +
           "[--audio test|pulse|alsa:DEVICE|none]\n" + indent +
           "[--gps gpsd|replay:PATH|none] [--renderer gpu|software]\n" + indent +
           "[--segment-seconds N] [--kept-seconds N] [--record] [--preview-width N]\n" + indent +
           "[--protect-key DEVICE:KEY] [--web [ADDRESS:]PORT] [--web-name NAME]\n" + indent +
           "[--accel iio:NAME|evdev:PATH|replay:FILE|none] [--impact off|low|medium|high]\n" +
           indent + "[--parking on|off] [--parking-key DEVICE:KEY]\n" + indent +
           "[--ignition power:NAME|power:/PATH|none] [--parking-still on|off]\n" + indent +
           "[--parking-after SECONDS] [--fleet FILE]\n" + indent + "[--pair | --forget-phones]\n" +
           indent + "(--record: the application starts recording as its main screen shows;\n" +
           indent + " trovix-record always does; --preview-width: trovix-record sizes the\n" +
           indent + " overlay text as the application does on a screen N pixels wide;\n" + indent +
           " --protect-key: a button of an input device, e.g. /dev/input/event0:KEY_F1,\n" +
           indent + " keeps the moment as Protect does; --web: serves the phone page on\n" +
           indent + " PORT, every interface unless ADDRESS is given (the application:\n" + indent +
           " for this run, whatever its Phone access setting says); --web-name: a\n" + indent +
           " name it is reached by besides this computer's hostname and addresses\n" + indent +
           " (others are refused; again for more); --accel: the\n" + indent +
           " accelerometer whose impacts keep the moment as Protect does (the\n" + indent +
           " first one found unless named); --impact: the jolt that counts, low 3 g,\n" + indent +
           " medium 2 g (the default), high 1.2 g; --parking: a time-lapse of a frame\n" + indent +
           " a second while the ignition's power supply is offline (the one Mains\n" + indent +
           " supply unless named), while --parking-key is held, or after SIGUSR2;\n" + indent +
           " --parking-still on: also once neither the fixes nor the accelerometer\n" + indent +
           " felt the car move for --parking-after seconds (600); --pair: the\n" + indent +
           " trovix-record running on this home opens pairing for a phone, and\n" + indent +
           " this command shows its code and QR code until one pairs (Ctrl-C\n" + indent +
           " closes it); --forget-phones: every paired phone must pair again;\n" + indent +
           " --fleet: kept incidents and saved segments go to the S3-compatible\n" + indent +
           " storage FILE names (fleet.conf in the settings folder by default);\n" + indent +
           " --kept-seconds: the seconds before and after a Protect or an impact\n" + indent +
           " whose segments are kept with it (30; 0: its own and the one before);\n" + indent +
           " --documents: the videos go to DIR (a memory card's folder, made when it\n" + indent +
           " is at the top of a mounted drive) while the settings and the log stay\n" + indent +
           " in the home; a missing DIR is waited for, or with --documents-fallback\n" + indent +
           " the home's folder is recorded to for this run)\n";
}

std::optional<RecorderOptions> RecorderOptions::parse(const std::vector<std::string>& arguments,
                                                      std::string& error) {
    RecorderOptions options;
    // These stay apart from options.sources until the end, so that "not given" can be told from
    // any source the user named; only a missing one is probed for.
    std::optional<CameraSource> camera;
    std::optional<MicrophoneSource> microphone;
    // Starts at 1 because the first argument is the program's own name.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Returns at once: what follows on the line is not checked, though a bad value before it
        // has already ended the parse.
        if (option == "--help" || option == "-h") {
            options.helpRequested = true;
            return options;
        }
        if (option == "--record") {
            options.recordAtStart = true;
            continue;
        }
        // The launch reads this flag only together with --documents; with a stored folder the
        // stored switch decides instead.
        if (option == "--documents-fallback") {
            options.documentsFallback = true;
            continue;
        }
        // Does not return here, so the rest of the line is still checked. If both are given, the
        // later one wins.
        if (option == "--pair" || option == "--forget-phones") {
            options.phoneCommand = option == "--pair" ? PhoneCommand::pair : PhoneCommand::forget;
            continue;
        }
        // The options that stand alone have been dealt with above, so from here on the next
        // argument is taken as the value, whatever it looks like. The increment steps over it,
        // which keeps the loop from reading it as an option.
        if (i + 1 >= arguments.size()) {
            error = option + " needs a value";
            return std::nullopt;
        }
        const std::string& value = arguments[++i];
        if (option == "--home") {
            std::error_code ignored;
            if (value.empty()) {
                error = "--home needs a folder";
                return std::nullopt;
            }
            // Only something that exists and is not a folder is refused; a path that is not there
            // yet passes, and the launch deals with it. The error_code overloads keep a failing
            // lookup from throwing.
            if (std::filesystem::exists(value, ignored) &&
                !std::filesystem::is_directory(value, ignored)) {
                error = "--home " + value + " is not a folder";
                return std::nullopt;
            }
            options.home = value;
        } else if (option == "--documents") {
            std::error_code ignored;
            if (value.empty()) {
                error = "--documents needs a folder";
                return std::nullopt;
            }
            if (std::filesystem::exists(value, ignored) &&
                !std::filesystem::is_directory(value, ignored)) {
                error = "--documents " + value + " is not a folder";
                return std::nullopt;
            }
            // Made absolute, so the result no longer depends on the working directory, and tidied
            // by text alone, without following links. From /home/a, "cards/../videos/" becomes
            // "/home/a/videos/"; its last component is empty, so the parent "/home/a/videos" is
            // taken. The root "/" is its own parent and stays as it is.
            auto folder = std::filesystem::absolute(value, ignored).lexically_normal();
            if (folder.filename().empty() && folder.has_parent_path()) {
                folder = folder.parent_path();  // "DIR/" is DIR
            }
            options.documents = folder.string();
        } else if (option == "--camera") {
            camera = CameraSource::parse(value);
            if (!camera) {
                error = "unknown camera " + value;
                return std::nullopt;
            }
        } else if (option == "--audio") {
            microphone = MicrophoneSource::parse(value);
            if (!microphone) {
                error = "unknown audio source " + value;
                return std::nullopt;
            }
        } else if (option == "--gps") {
            // Only the form is checked here; the text is kept as given and a replay file is not
            // opened.
            if (!isOneOf(value, {"gpsd", "none"}, {"replay:"})) {
                error = "unknown location source " + value;
                return std::nullopt;
            }
            options.gps = value;
        } else if (option == "--renderer") {
            options.renderer = rendererKindNamed(value);
            if (!options.renderer) {
                error = "unknown renderer " + value;
                return std::nullopt;
            }
        } else if (option == "--segment-seconds") {
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            // The first test catches text with no number at all, the second anything left after
            // it, such as "60s"; the range is left to SegmentLengthRange.
            if (end == value.c_str() || *end != '\0' || !SegmentLengthRange::accepts(seconds)) {
                error = "--segment-seconds takes a number of seconds from " +
                        formatSeconds(SegmentLengthRange::shortest) + " to " +
                        formatSeconds(SegmentLengthRange::longest);
                return std::nullopt;
            }
            // Held as an optional, so the launch can overlay the stored length only when the
            // option was given.
            options.segmentSeconds = seconds;
        } else if (option == "--kept-seconds") {
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            // strtod also reads "nan", and every comparison with it is false. Written as the
            // negation of "inside the range", the test refuses it; "below or above the range"
            // would let it through.
            if (end == value.c_str() || *end != '\0' ||
                !(seconds >= 0 && seconds <= Incident::kLongestSpanSeconds)) {
                error = "--kept-seconds takes a number of seconds from 0 to " +
                        std::to_string(Incident::kLongestSpanSeconds);
                return std::nullopt;
            }
            options.keptSeconds = seconds;
        } else if (option == "--preview-width") {
            char* end = nullptr;
            const long width = std::strtol(value.c_str(), &end, 10);
            // A number too large for long comes back from strtol as the largest or smallest long
            // and so fails the range test. What passes is at most 7680, so the cast to int loses
            // nothing.
            if (end == value.c_str() || *end != '\0' || width < 160 || width > 7680) {
                error = "--preview-width takes a number of pixels from 160 to 7680";
                return std::nullopt;
            }
            options.previewWidth = static_cast<int>(width);
        } else if (option == "--protect-key") {
            options.protectKey = KeySpec::parse(value);
            if (!options.protectKey) {
                error = "--protect-key takes DEVICE:KEY, e.g. /dev/input/event0:KEY_F1 or :59";
                return std::nullopt;
            }
        } else if (option == "--accel") {
            const auto source = AccelerometerSource::parse(value);
            if (!source) {
                error = "--accel takes iio:NAME, evdev:PATH, replay:FILE or none";
                return std::nullopt;
            }
            options.accelerometer = *source;
        } else if (option == "--impact") {
            options.impactSensitivity = impactSensitivityNamed(value);
            if (!options.impactSensitivity) {
                error = "--impact takes off, low, medium or high";
                return std::nullopt;
            }
        } else if (option == "--parking") {
            // Anything but the two exact words is refused first, so the comparison below yields
            // false only for "off".
            if (value != "on" && value != "off") {
                error = "--parking takes on or off";
                return std::nullopt;
            }
            options.parkingMode = value == "on";
        } else if (option == "--parking-still") {
            if (value != "on" && value != "off") {
                error = "--parking-still takes on or off";
                return std::nullopt;
            }
            options.parkingWhenStill = value == "on";
        } else if (option == "--ignition") {
            const auto source = IgnitionSource::parse(value);
            if (!source) {
                error = "--ignition takes power:NAME, power:/PATH or none";
                return std::nullopt;
            }
            options.ignition = *source;
        } else if (option == "--parking-after") {
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            // The same negated form as for --kept-seconds, so that "nan" is refused here too.
            if (end == value.c_str() || *end != '\0' || !(seconds >= 1 && seconds <= 86400)) {
                error = "--parking-after takes a number of seconds from 1 to 86400";
                return std::nullopt;
            }
            options.parkingAfter = seconds;
        } else if (option == "--parking-key") {
            options.parkingKey = KeySpec::parse(value);
            if (!options.parkingKey) {
                error = "--parking-key takes DEVICE:KEY, e.g. /dev/input/event0:KEY_F2 or :60";
                return std::nullopt;
            }
        } else if (option == "--web") {
            const auto colon = value.rfind(':');
            WebListen web;
            if (colon != std::string::npos) {
                web.address = value.substr(0, colon);
            }
            const std::string port = colon == std::string::npos ? value : value.substr(colon + 1);
            char* end = nullptr;
            const long number = std::strtol(port.c_str(), &end, 10);
            if (port.empty() || end == port.c_str() || *end != '\0' || number < 0 ||
                number > 65535 || web.address.empty()) {
                error = "--web takes [ADDRESS:]PORT, e.g. 8080 or 192.168.4.1:8080";
                return std::nullopt;
            }
            web.port = static_cast<int>(number);
            options.web = web;
        } else if (option == "--fleet") {
            // Only an empty value is refused here; the file itself is first read when the fleet
            // upload starts.
            if (value.empty()) {
                error = "--fleet needs the fleet configuration's file";
                return std::nullopt;
            }
            options.fleet = value;
        } else if (option == "--web-name") {
            // The refused characters are those that would make the value more than a bare name,
            // such as a port after a colon, a path after a slash or a user before an @.
            if (value.empty() || value.find_first_of(" /:[]@") != std::string::npos) {
                error = "--web-name takes a host name, e.g. trovix.local";
                return std::nullopt;
            }
            // Each use adds a name, where a repeated --home or --gps replaces the earlier value.
            options.webNames.push_back(value);
        } else {
            error = "unknown option " + option;
            return std::nullopt;
        }
    }
    if (options.phoneCommand) {
        return options;  // a command to the running recorder: no camera or receiver is probed
    }
    // The conditional evaluates only the branch it takes, so a named camera is never probed for.
    // When the probe finds none that opens, a default-constructed CameraSource stands in.
    options.sources.camera =
        camera ? *camera : CaptureProbe::firstOpeningCamera().value_or(CameraSource{});
    // Without --audio the sound server is asked: if it answers, the pulse source is used,
    // otherwise the test source, so a microphone source is set either way.
    options.sources.microphone = microphone ? *microphone
                                            : MicrophoneSource{CaptureProbe::soundServerAnswers()
                                                                   ? MicrophoneSource::Kind::pulse
                                                                   : MicrophoneSource::Kind::test,
                                                               {}};
    // Empty can only mean that --gps was not given, since the check in the loop refuses an empty
    // value. A gpsd that answers on this computer is preferred; otherwise the drive bundled with
    // the resources is replayed. The choice is made once, so a gpsd that comes up later does not
    // change it.
    if (options.gps.empty()) {
        options.gps =
            GpsdLocationManager::isReachable("localhost", "2947")
                ? "gpsd"
                : "replay:" + (MainBundle::resourcesDirectory() / "simulated-drive.nmea").string();
    }
    return options;
}

}  // namespace trovix
