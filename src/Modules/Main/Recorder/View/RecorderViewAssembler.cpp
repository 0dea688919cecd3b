/*
 * Builds the recorder screen and connects it to a recording engine, the optional phone page and
 * the optional car sensors. The engine's parts are made first, since the sensor watches, the
 * parking controls and the phone page all need the engine; only then are the parts moved into the
 * recorder module. Most callbacks made here hold the engine or the phone service weakly and do
 * nothing once it is gone. Values given for the run take precedence over the stored settings,
 * which are read again at each call.
 */
#include "Modules/Main/Recorder/View/RecorderViewAssembler.h"

#include "Core/Logging/LogMacros.h"
#include "Engine/PhoneAccessService.h"
#include "Modules/Main/Recorder/View/RecorderViewController.h"
#include "Services/Parking/SensorSources.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {
namespace {

// Sets up what drives parking mode and hands it back for the controller to keep. The key is
// optional: if it fails to start, the other controls are still returned.
RecorderViewController::ParkingControls parkingControls(
    const std::shared_ptr<RecordingEngine>& engine, const RecorderViewAssembler::Parking& parking,
    IObjectsContainer& container, const std::shared_ptr<IMainQueue>& mainQueue,
    const std::shared_ptr<ILogWriter>& logger) {
    // Without a given time the engine's own rules stay untouched; with one, only stillFor differs
    // from a default ParkingRules.
    if (parking.after) {
        ParkingRules rules;
        rules.stillFor = *parking.after;
        engine->setParkingRules(rules);
    }
    std::weak_ptr<RecordingEngine> weakEngine = engine;
    RecorderViewController::ParkingControls controls;
    // --parking holds for the run; otherwise the stored setting, as it is now.
    controls.applySetting = [weakEngine, fixed = parking.on, whenStill = parking.whenStill,
                             settings = container.resolve<IUserSettings>()] {
        if (auto engine = weakEngine.lock()) {
            // value_or tests whether a value was given, not whether it is true: a fixed false
            // keeps parking mode off even when the stored setting is on.
            engine->setParkingModeAllowed(fixed.value_or(settings->isParkingModeOn()));
            engine->setParksWhenStill(whenStill.value_or(settings->isParkingWhenStillOn()));
        }
    };
    controls.toggle = [weakEngine] {
        if (auto engine = weakEngine.lock()) {
            engine->toggleParkingMode();
        }
    };
    if (parking.key) {
        auto signal = [weakEngine, mainQueue](bool held) {
            // The engine is reached only from the main queue, and locked when the block runs, so a
            // key event still queued after the engine has gone is dropped.
            mainQueue->async([weakEngine, held] {
                if (auto engine = weakEngine.lock()) {
                    engine->parkedSignal(held);
                }
            });
        };
        controls.key = std::make_unique<KeyWatcher>(
            *parking.key, [signal] { signal(true); }, [signal] { signal(false); });
        std::string keyError;
        if (!controls.key->start(keyError)) {
            TROVIX_LOG_ERROR(logger, "Parking key: " + keyError);
            // A null key tells the holder there is no working switch; a watcher that failed to
            // start is not kept.
            controls.key.reset();
        }
    }
    std::string why;
    controls.ignition = IgnitionWatch::start(
        parking.ignition, parking.powerSupplies.empty() ? kPowerSupplyClass : parking.powerSupplies,
        engine, mainQueue, logger, why);
    return controls;
}

}  // namespace

// The controller is created without a parent, so the caller must take ownership of the returned
// pointer.
RecorderViewController* RecorderViewAssembler::assemble(
    const RecordingEngineAssembler::Machine& machine, IObjectsContainer& container,
    std::shared_ptr<ILogWriter> logger, std::shared_ptr<IMainQueue> mainQueue,
    RecorderPresenter::Callbacks callbacks, bool recordWhenShown, Impacts impacts,
    Parking parking) {
    auto* controller = new RecorderViewController();
    auto parts = RecordingEngineAssembler::assemble(machine, container, logger, mainQueue);
    // The phone page, where the application serves one, follows this screen's engine.
    const auto phoneAccess = container.resolveOptional<PhoneAccessService>();
    if (phoneAccess) {
        phoneAccess->attach(parts.engine,
                            [compositor = parts.compositor](Size fit, LiveView::Deliver deliver) {
                                compositor->requestStill({fit, std::move(deliver)});
                            });
    }
    auto sensors = std::make_shared<SensorSources>();
    // An accelerometer that cannot be read is logged; recording goes on without it.
    std::string accelerometerError;
    // A null sensor with an empty error text is passed over silently; only a null one with a text
    // is logged below.
    if (auto sensor = makeAccelerometer(impacts.accelerometer, accelerometerError)) {
        // --impact holds for the run; otherwise the stored sensitivity, as it is now.
        std::function<ImpactSensitivity()> sensitivity =
            [fixed = impacts.sensitivity, settings = container.resolve<IUserSettings>()] {
                return fixed.value_or(settings->impactSensitivity());
            };
        // The sensitivity is asked once here to start the watch; the same function goes to the
        // controller, which asks it again when the screen appears.
        auto watch = ImpactWatch::start(std::move(sensor), sensitivity(), parts.engine, mainQueue,
                                        logger, accelerometerError);
        // The description has to be read before the watch is moved into the controller. A null
        // watch leaves the accelerometer entry unset.
        if (watch) {
            sensors->accelerometer = watch->description();
        }
        controller->setImpactWatch(std::move(watch), sensitivity);
    } else if (!accelerometerError.empty()) {
        TROVIX_LOG_ERROR(logger, "Accelerometer: " + accelerometerError);
    }
    auto controls = parkingControls(parts.engine, parking, container, mainQueue, logger);
    // Read before the controls are moved away, for the same reason.
    if (controls.ignition) {
        sensors->ignition = controls.ignition->description();
    }
    controller->setParkingControls(std::move(controls));
    // The settings screen says what there is to watch with, and what is missing.
    container.registerOptional(std::shared_ptr<SensorSources>(std::move(sensors)));
    // This moves the parts away, so anything that needs the engine or the compositor must come
    // earlier.
    controller->setModule(RecorderAssembler::assemble(std::move(parts), container,
                                                      std::move(callbacks), controller->output()));
    if (phoneAccess) {
        // The pairing window is the phone page's: the recorder only shows it.
        const std::weak_ptr<PhoneAccessService> service = phoneAccess;
        // Wraps a call on the service into an action without arguments that locks the service at
        // the moment it is invoked.
        const auto with = [service](auto call) {
            return [service, call] {
                if (const auto alive = service.lock()) {
                    call(*alive);
                }
            };
        };
        // Setting the source also reveals the Phone button, which the controller's constructor
        // hides. Once the service has gone, the status reads as a default Status.
        controller->setPhonePairing(
            PhonePairingSource{[service] {
                                   const auto alive = service.lock();
                                   return alive ? alive->status() : PhoneAccessService::Status{};
                               },
                               with([](PhoneAccessService& page) { page.setOn(true); }),
                               with([](PhoneAccessService& page) { page.openPairing(); }),
                               with([](PhoneAccessService& page) { page.closePairing(); })});
    }
    // The logger is moved here because this is its last use; the earlier steps need it intact.
    controller->setScreenSaverInhibitor(std::make_unique<ScreenSaverInhibitor>(std::move(logger)));
    controller->setRecordsWhenShown(recordWhenShown);
    return controller;
}

}  // namespace trovix
