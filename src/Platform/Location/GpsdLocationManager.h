#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/Dispatch/IMainQueue.h"
#include "Platform/Location/ILocationManager.h"

namespace trovix {

// Fixes from gpsd through libgps. A reader thread keeps a connection to gpsd (reconnecting
// every two seconds while it does not answer) and posts fixes and authorization changes to
// the main queue: "authorized" while gpsd answers, "restricted" otherwise. The first answer
// comes after requestAlwaysAuthorization or requestWhenInUseAuthorization; until then the
// authorization is not determined.
class GpsdLocationManager final : public ILocationManager,
                                  public std::enable_shared_from_this<GpsdLocationManager> {
public:
    GpsdLocationManager(std::string host, std::string port, std::shared_ptr<IMainQueue> mainQueue);
    ~GpsdLocationManager() override;

    void setDelegate(Delegate delegate) override { delegate_ = std::move(delegate); }
    LocationAuthorization authorizationStatus() const override { return authorization_; }
    void requestAlwaysAuthorization() override { startReader(); }
    void requestWhenInUseAuthorization() override { startReader(); }
    void startUpdatingLocation() override;

    // Whether something accepts connections at host:port (gpsd's default is localhost:2947).
    static bool isReachable(const std::string& host, const std::string& port);

private:
    void startReader();
    void readLoop();
    bool waitBeforeRetry();
    void postAuthorization(LocationAuthorization authorization);
    void postFix(const LocationFix& fix);

    const std::string host_;
    const std::string port_;
    std::shared_ptr<IMainQueue> mainQueue_;

    // Main thread only.
    Delegate delegate_;
    LocationAuthorization authorization_ = LocationAuthorization::notDetermined;
    bool updating_ = false;

    std::thread reader_;
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    std::atomic<bool> stopping_ = false;
};

}  // namespace trovix
