/*
 * Puts the main settings screen at the root of a navigation controller and pushes a further screen
 * for each detail the user picks there. Screens come from a factory and get the current value plus
 * a callback. The callback writes the choice to the recording, units or user settings, and for
 * recording and unit choices then sends the resulting configuration to analytics. The three video
 * quality models are built once and shared with the screen, because a new resolution can change
 * the frame rates on offer. About rows open web pages or compose a support mail, with saving the
 * log to a file as the fallback. Callbacks hold the coordinator weakly and do nothing once it is
 * gone.
 */
#include "Flow/Settings/SettingsCoordinator.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QSysInfo>
#include <algorithm>
#include <fstream>
#include <map>

#include "Modules/Settings/Main/Operator/MainSettingsOperator.h"
#include "Modules/Settings/Main/View/SettingsAssembler.h"
#include "Modules/Settings/Main/View/SettingsViewController.h"
#include "Platform/Device/DeviceModel.h"
#include "Services/CardHealth/CardHealth.h"
#include "Services/DeviceStorageProvider/IDeviceStorageProvider.h"
#include "Services/FleetUpload/FleetUploader.h"
#include "Services/Permissions/IPermissionsProvider.h"
#include "Services/SupportMail/MailAttachment.h"
#include "UI/BaseNavigationController.h"
#include "UI/Localized.h"
#include "UI/Table/TableViewController.h"

namespace trovix {

namespace {

std::string text(const char* key) {
    return localized(key).toStdString();
}

// "Debian GNU/Linux 12 (bookworm)", from the system's release file.
std::string systemVersion() {
    // If the file cannot be opened, the first getline fails, the loop is skipped and the plain
    // "Linux" below is returned.
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        // rfind with position 0 tests only the start of the line, so the key is not matched in the
        // middle of another entry. The key is 12 characters long, hence the substr(12) that leaves
        // just the value.
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            std::string value = line.substr(12);
            // The quotes are removed only as a pair: "Debian" in quotes is 8 characters and keeps
            // the 6 in the middle, while an unquoted value passes through as it is. The size check
            // stops a lone quote from counting as both ends, which would make size - 2 wrap
            // around.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
    }
    return "Linux";
}

}  // namespace

std::string localeDisplayName(const QLocale& locale) {
    if (locale.language() == QLocale::C) {
        return {};
    }
    // Some locales have no territory name. They give the language alone, such as "Deutsch",
    // without empty brackets after it.
    const QString territory = locale.nativeTerritoryName();
    return (locale.nativeLanguageName() +
            (territory.isEmpty() ? QString()
                                 : QStringLiteral(" (") + territory + QStringLiteral(")")))
        .toStdString();
}

namespace {

MailPlatform mailPlatform() {
    const QLocale locale = QLocale::system();
    MailPlatform platform;
    platform.model = readDeviceModel();
    platform.systemVersion = systemVersion();
    platform.localeName = localeDisplayName(locale);
    // Qt lists the UI languages in order of preference, so the first is the preferred one. first()
    // must not be called on an empty list, hence the check.
    const QStringList languages = locale.uiLanguages();
    platform.preferredLanguage =
        languages.isEmpty() ? std::string() : languages.first().toStdString();
    return platform;
}

}  // namespace

// The container is kept by reference and asked again in later calls, so it must outlive the
// coordinator. Phone access is resolved as optional and may be null, so its uses here test it
// first.
SettingsCoordinator::SettingsCoordinator(BaseNavigationController* navigation,
                                         IObjectsContainer& container,
                                         std::shared_ptr<ISettingsCoordinatorFactory> factory,
                                         Platform platform)
    : BaseNavigationCoordinator(navigation),
      container_(container),
      settings_(container.resolve<IRecordingSettings>()),
      unitProvider_(container.resolve<IUnitsProvider>()),
      analytics_(container.resolve<IAnalyticsService>()),
      deviceConfig_(container.resolve<IDeviceConfig>()),
      phoneAccess_(container.resolveOptional<PhoneAccessService>()),
      factory_(std::move(factory)),
      platform_(std::move(platform)) {}

void SettingsCoordinator::start() {
    if (!navigation) {
        return;
    }
    // The machine's model where it tells one (boards do), else its host name.
    std::string deviceName = readDeviceModel();
    if (deviceName.empty()) {
        deviceName = QSysInfo::machineHostName().toStdString();
    }
    // Without the phone access service this function stays empty, which is how the operator can
    // tell "no such feature" from "off". With it, the weak pointer keeps the operator from
    // extending the service's life, and an expired service reads as off.
    std::function<bool()> isPhoneAccessOn;
    if (phoneAccess_) {
        isPhoneAccessOn = [phoneAccess = std::weak_ptr(phoneAccess_)] {
            const auto alive = phoneAccess.lock();
            return alive && alive->isOn();
        };
    }
    auto settingsOperator = std::make_shared<MainSettingsOperator>(
        container_.resolve<IPermissionsProvider>(), unitProvider_, deviceName,
        std::move(isPhoneAccessOn), container_.resolve<IUserSettings>(),
        container_.resolveOptional<SensorSources>(), container_.resolveOptional<CardHealth>(),
        container_.resolveOptional<FleetUploader>(),
        container_.resolve<IDeviceStorageProvider>()->documentsDirectory());
    // The screen's callbacks can run after the coordinator is gone, so each locks this pointer
    // first and does nothing when that fails. A strong pointer would instead let the screen keep
    // the coordinator alive.
    const auto weak = weakSelf(this);
    auto* screen = SettingsAssembler::assemble(
        container_, settingsOperator,
        [weak] {
            if (auto self = weak.lock()) {
                self->finish();
            }
        },
        [weak](SettingsDetail detail) {
            if (auto self = weak.lock()) {
                self->showDetail(detail);
            }
        },
        // No system settings page here: the rows are checked again, so a microphone or GPS
        // receiver connected meanwhile counts at once.
        [weak] {
            auto self = weak.lock();
            if (self && self->navigation) {
                // The settings screen is looked for at the bottom of the stack, where start()
                // pushes it, whatever is open above it. The cast gives null for a controller of
                // another type, and then nothing is reloaded.
                if (auto* settingsScreen =
                        dynamic_cast<SettingsViewController*>(self->navigation->controllers()[0])) {
                    settingsScreen->reloadRows();
                }
            }
        });
    navigation->push(screen, false);
}

// Accepts null so that callers can pass on a factory's result untested: the factory interface's
// default makeStorageLocation and makeStorageFallback return null, and such a row then opens
// nothing.
void SettingsCoordinator::push(BaseController* screen) {
    if (navigation && screen) {
        navigation->push(screen, true);
    }
}

// Current values are read when the row is opened, so a screen opened again starts from what was
// last stored. A choice is written as soon as its callback runs; there is no separate save step.
void SettingsCoordinator::showDetail(SettingsDetail detail) {
    const auto weak = weakSelf(this);
    switch (detail) {
        case SettingsDetail::videoQuality:
            // The three calls may run in either order, as C++ does not fix the order of arguments.
            // That is fine because each model is built from the stored settings and not from the
            // other models.
            push(factory_->makeVideoQuality(resolutionConfig(), frameRateConfig(),
                                            compressionConfig()));
            return;
        case SettingsDetail::segmentLength:
            push(factory_->makeSegmentLength(settings_->segmentLength(), [weak](double seconds) {
                if (auto self = weak.lock()) {
                    // The setter must come before report(), which reads the configuration back
                    // from the settings and would otherwise send the old length.
                    self->settings_->setSegmentLength(seconds);
                    self->report();
                }
            }));
            return;
        case SettingsDetail::segmentsLoop:
            push(
                factory_->makeSegmentsLoop(settings_->segmentsInLoop(), [weak](std::int64_t count) {
                    if (auto self = weak.lock()) {
                        self->settings_->setSegmentsInLoop(count);
                        self->report();
                    }
                }));
            return;
        case SettingsDetail::impactSensitivity:
            push(factory_->makeImpactSensitivity(
                container_.resolve<IUserSettings>()->impactSensitivity(),
                [weak](ImpactSensitivity sensitivity) {
                    if (auto self = weak.lock()) {
                        // The user settings are resolved again when the choice is made, so the
                        // callback needs nothing but the weak coordinator. There is no report()
                        // here because the sensitivity is not among the values it passes on.
                        self->container_.resolve<IUserSettings>()->setImpactSensitivity(
                            sensitivity);
                    }
                }));
            return;
        case SettingsDetail::parkingMode:
            push(factory_->makeParkingMode(
                container_.resolve<IUserSettings>()->isParkingModeOn(), [weak](bool on) {
                    if (auto self = weak.lock()) {
                        self->container_.resolve<IUserSettings>()->setIsParkingModeOn(on);
                    }
                }));
            return;
        case SettingsDetail::parkingWhenStill:
            push(factory_->makeParkingWhenStill(
                container_.resolve<IUserSettings>()->isParkingWhenStillOn(), [weak](bool on) {
                    if (auto self = weak.lock()) {
                        self->container_.resolve<IUserSettings>()->setIsParkingWhenStillOn(on);
                    }
                }));
            return;
        case SettingsDetail::measureSystem:
            push(factory_->makeUnits(unitProvider_->measureSystem(), [weak](MeasureSystem system) {
                if (auto self = weak.lock()) {
                    self->unitProvider_->setMeasureSystem(system);
                    self->report();
                }
            }));
            return;
        case SettingsDetail::phoneAccess:
            showPhoneAccess();
            return;
        case SettingsDetail::storageLocation:
            showStorageLocation();
            return;
        case SettingsDetail::storageFallback:
            push(factory_->makeStorageFallback(
                container_.resolve<IUserSettings>()->isStorageFallbackOn(), [weak](bool internal) {
                    if (auto self = weak.lock()) {
                        self->container_.resolve<IUserSettings>()->setIsStorageFallbackOn(internal);
                    }
                }));
            return;
        case SettingsDetail::cardEndurance:
            push(factory_->makeCardEndurance(
                container_.resolve<IUserSettings>()->cardEndurance(), [weak](std::int64_t writes) {
                    if (auto self = weak.lock()) {
                        self->container_.resolve<IUserSettings>()->setCardEndurance(writes);
                        // The rating is stored first, whether or not card health is registered.
                        // Where it is, the running service also gets the new rating at once, as a
                        // double: 3000 is passed on as 3000.0.
                        if (auto card = self->container_.resolveOptional<CardHealth>()) {
                            card->setEndurance(static_cast<double>(writes));
                        }
                    }
                }));
            return;
        case SettingsDetail::fleetUpload:
            // Without an uploader the row opens nothing. The rows are made from the configuration
            // and status at this moment, and no callback is passed that could renew them.
            if (const auto fleet = container_.resolveOptional<FleetUploader>()) {
                push(factory_->makeFleetUpload(
                    MainSettingsOperator::fleetUploadRows(fleet->config(), fleet->status())));
            }
            return;
        case SettingsDetail::about:
            push(factory_->makeAbout(
                std::make_shared<AboutOperator>(container_.resolve<IAboutService>()),
                [weak](AboutOption option) {
                    if (auto self = weak.lock()) {
                        self->aboutSelected(option);
                    }
                }));
            return;
    }
}

// The internal folder, then a "Trovix" folder on each mounted drive; a chosen drive that is
// not mounted now stays listed, ticked, so that the choice is seen as it is.
void SettingsCoordinator::showStorageLocation() {
    const auto settings = container_.resolve<IUserSettings>();
    // An unset folder becomes "", the list's entry for the internal folder. As "" is already the
    // first entry, an unset choice is never appended below as a missing drive.
    const std::string current = settings->documentsFolder().value_or("");
    std::vector<std::string> folders{""};
    std::map<std::string, std::string> devices;
    // An empty drives function counts as no drives. A drive mounted at /media/usb adds
    // "/media/usb/Trovix"; the folder is only named here, not created.
    for (const MountedDrive& drive :
         platform_.drives ? platform_.drives() : std::vector<MountedDrive>{}) {
        const std::string folder = (drive.mountPoint / "Trovix").string();
        folders.push_back(folder);
        devices[folder] = drive.device;
    }
    // With "/media/card/Trovix" stored and only /media/usb mounted, the list ends up as "",
    // "/media/usb/Trovix", "/media/card/Trovix". The last has no entry in devices, and that is how
    // the title below recognises it as not mounted.
    if (std::find(folders.begin(), folders.end(), current) == folders.end()) {
        folders.push_back(current);
    }
    const auto weak = weakSelf(this);
    push(factory_->makeStorageLocation(
        folders, current,
        [devices](const std::string& folder) {
            // The title function takes its own copy of devices because the screen can call it
            // after this method has returned. The empty folder is handled first, since it is not
            // in the map and would otherwise be titled as not mounted.
            if (folder.empty()) {
                return localized("Storage__InternalChoice").toStdString();
            }
            const auto device = devices.find(folder);
            return device == devices.end()
                       ? folder + " · " + localized("Storage__NotMounted").toStdString()
                       : folder + " (" + device->second + ")";
        },
        [weak](std::string folder) {
            if (auto self = weak.lock()) {
                // Turns "" back into "no folder set", the reverse of the value_or("") above, so
                // the internal folder is stored as an absent value and not as an empty path.
                self->container_.resolve<IUserSettings>()->setDocumentsFolder(
                    folder.empty() ? std::nullopt : std::optional<std::string>(folder));
            }
        }));
}

void SettingsCoordinator::showPhoneAccess() {
    if (!phoneAccess_) {
        return;
    }
    // The model's functions hold the service weakly, so an open screen does not keep it running.
    // Once it is gone, the status is a default one and the actions do nothing.
    const std::weak_ptr<PhoneAccessService> service = phoneAccess_;
    QPointer<BaseController> screen = factory_->makePhoneAccess(
        PhoneAccessModel{[service] {
                             const auto alive = service.lock();
                             return alive ? alive->status() : PhoneAccessService::Status{};
                         },
                         [service](bool on) {
                             if (const auto alive = service.lock()) {
                                 alive->setOn(on);
                             }
                         },
                         [service] {
                             if (const auto alive = service.lock()) {
                                 alive->forgetPairedPhones();
                             }
                         },
                         [service] {
                             if (const auto alive = service.lock()) {
                                 alive->openPairing();
                             }
                         },
                         [service] {
                             if (const auto alive = service.lock()) {
                                 alive->closePairing();
                             }
                         }});
    // Pairing closed by a phone (paired, or too many wrong codes) shows at once.
    phoneAccess_->onChange = [screen] {
        if (auto* table = dynamic_cast<TableViewController*>(screen.data())) {
            table->refresh();
        }
    };
    push(screen);
}

// Builds the model on first use and returns the same one afterwards, so the screen and the
// coordinator share its options and selection. Its callback must hold the coordinator weakly: the
// coordinator owns the model, and a strong pointer back would keep both alive for good.
std::shared_ptr<ResolutionModel> SettingsCoordinator::resolutionConfig() {
    if (!resolutionConfig_) {
        resolutionConfig_ = std::make_shared<ResolutionModel>(
            text("VideoQuality__Resolution_Section"), deviceConfig_->supportedVideoResolutions(),
            settings_->videoResolution());
        resolutionConfig_->onSelection = [weak = weakSelf(this)](VideoResolution resolution) {
            if (auto self = weak.lock()) {
                self->resolutionConfig_->selected = resolution;
                self->resolutionChanged(resolution);
            }
        };
    }
    return resolutionConfig_;
}

std::shared_ptr<FrameRateModel> SettingsCoordinator::frameRateConfig() {
    if (!frameRateConfig_) {
        // The options are the rates for the resolution stored at this moment. They are not renewed
        // by later calls to this method; resolutionChanged() replaces them.
        frameRateConfig_ = std::make_shared<FrameRateModel>(
            text("VideoQuality__FrameRate_Section"),
            deviceConfig_->supportedFrameRates(settings_->videoResolution()),
            settings_->videoFrameRate());
        frameRateConfig_->onSelection = [weak = weakSelf(this)](std::int64_t rate) {
            if (auto self = weak.lock()) {
                self->frameRateConfig_->selected = rate;
                self->settings_->setVideoFrameRate(rate);
                self->report();
            }
        };
    }
    return frameRateConfig_;
}

std::shared_ptr<CompressionModel> SettingsCoordinator::compressionConfig() {
    if (!compressionConfig_) {
        compressionConfig_ = std::make_shared<CompressionModel>(
            text("VideoQuality__Compression_Section"), deviceConfig_->supportedVideoCompressions(),
            settings_->videoCompression());
        compressionConfig_->onSelection = [weak = weakSelf(this)](VideoCompression compression) {
            if (auto self = weak.lock()) {
                self->compressionConfig_->selected = compression;
                self->settings_->setVideoCompression(compression);
                self->report();
            }
        };
    }
    return compressionConfig_;
}

// Stores the resolution, then fits the frame rate to it. The resolution goes first because
// frameRateConfig() may build its model here for the first time, from the stored resolution. The
// new options go into the shared model, so the screen holding it sees them too.
void SettingsCoordinator::resolutionChanged(VideoResolution resolution) {
    settings_->setVideoResolution(resolution);
    auto frameRates = frameRateConfig();
    frameRates->options = deviceConfig_->supportedFrameRates(resolution);
    // The rate is written only when it has to change. If 60 was selected and the correction gives
    // 30, both the model and the settings move to 30; if it gives 60 or no value, both stay as
    // they are.
    if (const auto kept = correctedFrameRate(frameRates->options, frameRates->selected);
        kept && *kept != frameRates->selected) {
        frameRates->selected = *kept;
        settings_->setVideoFrameRate(*kept);
    }
    // Reported once, after both writes, so that analytics does not get the new resolution paired
    // with a rate that is about to be replaced.
    report();
}

// Takes no arguments and reads the values back from the services, so it must be called after the
// change it is meant to report.
void SettingsCoordinator::report() {
    analytics_->setSettingsProperties(
        RecordingConfiguration{settings_->videoConfiguration(), settings_->displayConfiguration()},
        unitProvider_->measureSystem(), container_.resolve<IUserSettings>()->isCameraFocusLocked());
}

void SettingsCoordinator::aboutSelected(AboutOption option) {
    const auto about = container_.resolve<IAboutService>();
    const auto& environment = about->environment();
    switch (option) {
        case AboutOption::rateMe:
            platform_.launcher->openURL(about->writeReviewURL().string());
            analytics_->logEvent(IAnalyticsService::EventKeys::rate,
                                 IAnalyticsService::EventAction::action);
            return;
        case AboutOption::ourApps:
            platform_.launcher->openURL(environment.moreAppsURL().string());
            return;
        case AboutOption::privacyPolicy:
            platform_.launcher->openURL(environment.privacyURL().string());
            return;
        case AboutOption::termsOfUse:
            platform_.launcher->openURL(environment.termsURL().string());
            return;
        case AboutOption::email:
            sendSupportMail();
            return;
        // These rows only show information, so choosing one does nothing. They are listed by name
        // instead of under a default, which lets a compiler warn when a new option has no case.
        case AboutOption::version:
        case AboutOption::copyright:
        case AboutOption::deviceFingerprint:
        case AboutOption::devicePublicKey:
            return;
    }
}

// Builds the report, hands it to the desktop's mail program and, if that does not open, offers to
// save the log. mailProvider_ is set for as long as this lasts, which is what isMailOpen() tells.
void SettingsCoordinator::sendSupportMail() {
    const auto about = container_.resolve<IAboutService>();
    auto provider = std::make_shared<LogMailComposeProvider>(
        settings_->videoConfiguration(), settings_->displayConfiguration(),
        container_.resolve<IDeviceStorageProvider>()->statistics(), about->environment().appName(),
        about->environment().appVersion(), mailPlatform());
    provider->onDismiss = [weak = weakSelf(this)] {
        if (auto self = weak.lock()) {
            self->mailProvider_.reset();
        }
    };
    // Set before composeMail so that the callback finds the provider even if it is called before
    // composeMail returns.
    mailProvider_ = provider;
    const MailComposeModel model = provider->mailModel();
    // The first half of the attachment pair is the log's content. It is copied into the callback
    // below because the fallback may need it after this method has ended. Without an attachment
    // the log is empty and the launcher gets an empty path.
    const std::string log = model.attachment ? model.attachment->first : std::string();
    const auto attachment = model.attachment
                                ? MailAttachment::writePrivate(model.attachment->second, log)
                                : std::nullopt;
    platform_.launcher->composeMail(model.recipients, model.subject, plainTextBody(model),
                                    attachment.value_or(std::filesystem::path()),
                                    [weak = weakSelf(this), log](bool opened) {
                                        auto self = weak.lock();
                                        if (!self) {
                                            return;
                                        }
                                        if (!opened) {
                                            self->mailNotOpened(log);
                                        }
                                        if (self->mailProvider_ && self->mailProvider_->onDismiss) {
                                            // The handler resets mailProvider_, which can destroy
                                            // the provider and the handler stored in it. Calling a
                                            // local copy keeps the function alive until it
                                            // returns.
                                            auto dismiss = self->mailProvider_->onDismiss;
                                            dismiss();
                                        }
                                    });
}

// Asks for a file with Qt's own dialog, starting at log.txt in the home folder. It is static and
// has the signature of Platform::chooseLogFile, so it can be used there directly. Cancelling gives
// an empty name, returned as no file.
std::optional<std::filesystem::path> SettingsCoordinator::pickLogFile(QWidget* parent) {
    const QString file = QFileDialog::getSaveFileName(
        parent, localized("Action__SaveLog"), QDir::home().filePath(QStringLiteral("log.txt")),
        QString(), nullptr, QFileDialog::DontUseNativeDialog);
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(file.toStdString());
}

// No mail program: say so, and offer to keep the report as a file (a USB stick will do).
void SettingsCoordinator::mailNotOpened(const std::string& log) {
    // The alert needs a screen to appear on. With no navigation or an empty stack, neither the
    // message nor the offer to save is shown.
    BaseController* top = navigation ? navigation->topController() : nullptr;
    if (!top) {
        return;
    }
    // The button's handler gets copies of the chooser and the log, so it works even if the
    // coordinator goes away while the alert is open. The QPointer passes null as the dialog's
    // parent if the screen has been destroyed by then.
    auto choose = platform_.chooseLogFile;
    QPointer<BaseController> screen = top;
    top->showAlert(
        std::nullopt, localized("Alert__CannotSendMail"), AlertStyle::alert,
        {{localized("Action__OK"), AlertActionStyle::cancel, nullptr},
         {localized("Action__SaveLog"), AlertActionStyle::defaultStyle, [choose, screen, log] {
              // A missing chooser is treated like a cancelled dialog: nothing is written.
              const auto file = choose ? choose(screen) : std::nullopt;
              if (!file) {
                  return;
              }
              // Binary mode writes the log byte for byte. Opening the stream this way empties an
              // existing file first, so an earlier log at that path is replaced, not extended.
              std::ofstream out(*file, std::ios::binary);
              out << log;
          }}});
}

}  // namespace trovix
