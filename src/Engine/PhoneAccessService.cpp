#include "Engine/PhoneAccessService.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Core/Logging/LogMacros.h"
#include "Platform/Network/LocalAddresses.h"

namespace trovix {

namespace {

constexpr std::uint16_t kDefaultPort = 8080;

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::shared_ptr<PhoneAccessService> PhoneAccessService::make(
    Config config, std::shared_ptr<IUserSettings> settings,
    std::shared_ptr<IRecordsManager> records, std::shared_ptr<IMainQueue> mainQueue,
    std::shared_ptr<ILogWriter> logger) {
    return std::shared_ptr<PhoneAccessService>(
        new PhoneAccessService(std::move(config), std::move(settings), std::move(records),
                               std::move(mainQueue), std::move(logger)));
}

PhoneAccessService::PhoneAccessService(Config config, std::shared_ptr<IUserSettings> settings,
                                       std::shared_ptr<IRecordsManager> records,
                                       std::shared_ptr<IMainQueue> mainQueue,
                                       std::shared_ptr<ILogWriter> logger)
    : config_(std::move(config)),
      settings_(std::move(settings)),
      records_(std::move(records)),
      mainQueue_(std::move(mainQueue)),
      logger_(std::move(logger)) {}

PhoneAccessService::~PhoneAccessService() = default;

void PhoneAccessService::attach(std::shared_ptr<IRecordingEngine> engine,
                                LiveView::AskForFrame askForFrame) {
    // A new recorder screen brings a new engine: the page follows it.
    access_.reset();
    engine_ = std::move(engine);
    askForFrame_ = std::move(askForFrame);
    startOrStop();
}

void PhoneAccessService::detach() {
    detached_ = true;
    access_.reset();
    engine_.reset();
    askForFrame_ = nullptr;
}

bool PhoneAccessService::isOn() const {
    return config_.onForThisRun || settings_->isPhoneAccessOn();
}

void PhoneAccessService::setOn(bool on) {
    settings_->setIsPhoneAccessOn(on);
    if (!on) {
        config_.onForThisRun = false;
    }
    startOrStop();
}

std::uint16_t PhoneAccessService::port() const {
    if (config_.port) {
        return *config_.port;
    }
    const std::int64_t stored = settings_->phoneAccessPort();
    if (stored < 1 || stored > 65535) {
        TROVIX_LOG_WARNING(logger_, "Phone access: the stored port " + std::to_string(stored) +
                                        " is not a port; using " + std::to_string(kDefaultPort));
        return kDefaultPort;
    }
    return static_cast<std::uint16_t>(stored);
}

void PhoneAccessService::startOrStop() {
    if (!isOn() || detached_) {
        if (access_) {
            access_.reset();
            TROVIX_LOG_INFO(logger_, "Phone access off");
        }
        problem_.clear();
        return;
    }
    if (access_ || !engine_) {
        return;
    }
    PhoneAccess::Options options{
        config_.address,   port(),  config_.sessionsFile, config_.thumbnailsFolder, nullptr,
        config_.hostNames, nullptr, config_.card};
    options.pairingClosed = [weak = weak_from_this(), queue = mainQueue_](PhonePairing::Closed) {
        queue->async([weak] {
            if (auto self = weak.lock()) {
                self->changed();
            }
        });
    };
    std::string error;
    access_ =
        PhoneAccess::start(options, engine_, records_, mainQueue_, askForFrame_, logger_, error);
    problem_ = access_ ? std::string() : error;
}

void PhoneAccessService::changed() {
    if (onChange) {
        onChange();
    }
}

PhoneAccessService::Status PhoneAccessService::status() const {
    Status status;
    status.on = isOn();
    status.serving = access_ != nullptr;
    status.problem = problem_;
    if (access_) {
        for (const std::string& address : reachableAddresses(config_.address)) {
            status.pages.push_back("http://" + address + ":" + std::to_string(access_->port()) +
                                   "/");
        }
        const PhonePairing::Window window = access_->pairingWindow();
        status.pairingOpen = window.open;
        status.pairingClosed = window.closed;
        if (window.open) {
            status.pairingSecondsLeft =
                std::max(0, static_cast<int>(std::ceil(window.closesAt - secondsNow())));
            status.code = window.code;
            if (!status.pages.empty()) {
                status.pairingLink = status.pages.front() + "#pair=" + window.secret;
            }
        }
        status.pairedPhones = access_->pairing()->pairedPhones(secondsNow());
    } else {
        status.pairedPhones = PhonePairing(config_.sessionsFile).pairedPhones(secondsNow());
    }
    return status;
}

void PhoneAccessService::forgetPairedPhones() {
    if (access_) {
        access_->pairing()->forgetPairedPhones();
    } else {
        PhonePairing(config_.sessionsFile).forgetPairedPhones();
    }
    TROVIX_LOG_INFO(logger_, "Phone access: paired phones forgotten");
}

void PhoneAccessService::openPairing() {
    if (access_) {
        access_->openPairing();
        TROVIX_LOG_INFO(logger_, "Phone access: pairing opened by the driver");
    }
}

void PhoneAccessService::closePairing() {
    if (access_) {
        access_->closePairing();
        TROVIX_LOG_INFO(logger_, "Phone access: pairing closed by the driver");
    }
}

}  // namespace trovix
