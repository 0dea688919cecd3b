#include "Platform/Location/GpsdLocationManager.h"

#include <gps.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>

namespace trovix {
namespace {

constexpr auto kRetryInterval = std::chrono::seconds(2);
constexpr int kReadTimeoutMicroseconds = 500'000;

double orUnknown(double value) {
    return std::isfinite(value) ? value : -1.0;
}

}  // namespace

GpsdLocationManager::GpsdLocationManager(std::string host, std::string port,
                                         std::shared_ptr<IMainQueue> mainQueue)
    : host_(std::move(host)), port_(std::move(port)), mainQueue_(std::move(mainQueue)) {}

GpsdLocationManager::~GpsdLocationManager() {
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    if (reader_.joinable()) {
        reader_.join();
    }
}

void GpsdLocationManager::startUpdatingLocation() {
    updating_ = true;
    startReader();
}

void GpsdLocationManager::startReader() {
    if (!reader_.joinable()) {
        reader_ = std::thread([this] { readLoop(); });
    }
}

bool GpsdLocationManager::isReachable(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses) != 0) {
        return false;
    }
    bool reachable = false;
    for (addrinfo* address = addresses; address && !reachable; address = address->ai_next) {
        const int fd =
            socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd >= 0) {
            reachable = connect(fd, address->ai_addr, address->ai_addrlen) == 0;
            close(fd);
        }
    }
    freeaddrinfo(addresses);
    return reachable;
}

// Runs on the reader thread; the main-thread state is only touched through posted tasks.
void GpsdLocationManager::readLoop() {
    LocationAuthorization reported = LocationAuthorization::notDetermined;
    auto report = [&](LocationAuthorization authorization) {
        if (authorization != reported) {
            reported = authorization;
            postAuthorization(authorization);
        }
    };
    while (!stopping_) {
        gps_data_t data{};
        if (gps_open(host_.c_str(), port_.c_str(), &data) != 0) {
            report(LocationAuthorization::restricted);
            if (!waitBeforeRetry()) {
                return;
            }
            continue;
        }
        gps_stream(&data, WATCH_ENABLE | WATCH_JSON, nullptr);
        report(LocationAuthorization::authorizedAlways);
        while (!stopping_) {
            if (!gps_waiting(&data, kReadTimeoutMicroseconds)) {
                continue;
            }
            data.set = 0;
            if (gps_read(&data, nullptr, 0) < 0) {
                break;  // gpsd went away
            }
            if ((data.set & LATLON_SET) && data.fix.mode >= MODE_2D &&
                std::isfinite(data.fix.latitude) && std::isfinite(data.fix.longitude)) {
                postFix({data.fix.latitude, data.fix.longitude, orUnknown(data.fix.speed),
                         orUnknown(data.fix.track)});
            }
        }
        gps_close(&data);
        if (!stopping_) {
            report(LocationAuthorization::restricted);
        }
    }
}

bool GpsdLocationManager::waitBeforeRetry() {
    std::unique_lock lock(stopMutex_);
    return !stopSignal_.wait_for(lock, kRetryInterval, [this] { return stopping_.load(); });
}

void GpsdLocationManager::postAuthorization(LocationAuthorization authorization) {
    std::weak_ptr<GpsdLocationManager> weakSelf = weak_from_this();
    mainQueue_->async([weakSelf, authorization] {
        auto self = weakSelf.lock();
        if (!self || self->authorization_ == authorization) {
            return;
        }
        self->authorization_ = authorization;
        if (self->delegate_.didChangeAuthorization) {
            self->delegate_.didChangeAuthorization(authorization);
        }
    });
}

void GpsdLocationManager::postFix(const LocationFix& fix) {
    std::weak_ptr<GpsdLocationManager> weakSelf = weak_from_this();
    mainQueue_->async([weakSelf, fix] {
        auto self = weakSelf.lock();
        if (self && self->updating_ && self->delegate_.didUpdateLocations) {
            self->delegate_.didUpdateLocations({fix});
        }
    });
}

}  // namespace trovix
