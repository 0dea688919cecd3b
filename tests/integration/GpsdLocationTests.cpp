/*
 * Runs a real gpsd against a simulated receiver and checks what the location service hands to its
 * observer. Position sentences travel from a feed thread over TCP to gpsd, from there to the
 * location manager, and through the main run loop to the handler, which records each result and
 * then calls a hook set by the test. The hook steers the test from inside the loop, by stopping
 * gpsd or quitting. It has to be set before tracking starts, and nothing is delivered until the
 * loop runs.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

#include "Platform/Dispatch/MainRunLoop.h"
#include "Platform/Location/GpsdLocationManager.h"
#include "RecordingLogWriter.h"
#include "Services/Location/LocationService.h"

namespace trovix {
namespace {

// The port in the address stays 0, so the kernel picks a free one and getsockname reads it back.
// On failure the result is -1 and the port argument keeps its value.
int listenOnLoopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// The listener is closed again before the number is returned, so gpsd can bind the port, or, in
// the unreachable test, a connection to it is refused.
int freePort() {
    int port = 0;
    close(listenOnLoopback(port));
    return port;
}

// Frames an NMEA sentence: the checksum is the XOR of the characters between $ and *, as two hex
// digits. For the body "AB", 0x41 ^ 0x42 gives 0x03, so the result is "$AB*03" and a line end. The
// tail needs six bytes with its terminator.
std::string withChecksum(const std::string& body) {
    unsigned char sum = 0;
    for (char c : body) {
        sum ^= static_cast<unsigned char>(c);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// A receiver on a TCP port: GGA and RMC sentences five times a second, at 37°46.490'N
// 122°25.164'W, 27 knots, course 45°.
class NmeaFeed {
public:
    NmeaFeed() {
        listener_ = listenOnLoopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the flag ends the sending loop, and shutdown wakes a thread still blocked
    // in accept, which would otherwise keep join waiting forever. The loop looks at the flag once
    // per 200 ms pause, so the join can take about that long.
    ~NmeaFeed() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    // Serves a single client and then ends; a failed accept, as during destruction, ends it at
    // once.
    void serve() {
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        while (!stopping_) {
            // Read once per round, so both sentences carry the same time of day.
            const std::time_t now = std::time(nullptr);
            std::tm utc{};
            gmtime_r(&now, &utc);
            char clock[16];
            char day[16];
            std::strftime(clock, sizeof clock, "%H%M%S.00", &utc);
            std::strftime(day, sizeof day, "%d%m%y", &utc);
            const std::string sentences =
                withChecksum(std::string("GPGGA,") + clock +
                             ",3746.490,N,12225.164,W,1,08,0.9,10.0,M,0.0,M,,") +
                withChecksum(std::string("GPRMC,") + clock +
                             ",A,3746.490,N,12225.164,W,27.0,45.0," + day + ",,,A");
            // With MSG_NOSIGNAL a closed connection shows up as an error here; the default SIGPIPE
            // would end the whole test program.
            if (send(client, sentences.data(), sentences.size(), MSG_NOSIGNAL) < 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        close(client);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

// gpsd in the foreground on a loopback port, reading the feed.
class LoopbackGpsd {
public:
    // Forks gpsd and waits until its port answers, up to 100 tries with 50 ms between them.
    // Running out of tries is not reported here, so the test asserts reachability itself. Because
    // of -N gpsd does not detach, and pid_ stays the process to signal.
    LoopbackGpsd(int port, int feedPort) : port_(port) {
        const std::string portText = std::to_string(port);
        const std::string source = "tcp://127.0.0.1:" + std::to_string(feedPort);
        pid_ = fork();
        if (pid_ == 0) {
            execl(TROVIX_GPSD, "gpsd", "-N", "-n", "-S", portText.c_str(), source.c_str(),
                  static_cast<char*>(nullptr));
            // Reached when execl fails; _exit leaves without running the test program's exit
            // handlers in the child.
            _exit(127);
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (GpsdLocationManager::isReachable("127.0.0.1", portText)) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~LoopbackGpsd() { stop(); }
    // Can be called twice: the test stops gpsd from its hook and the destructor calls this again,
    // when pid_ is already -1. Waiting for the process means gpsd is gone on return.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    std::string port() const { return std::to_string(port_); }

private:
    int port_;
    pid_t pid_ = -1;
};

class GpsdLocationTest : public ::testing::Test {
protected:
    // The subscription comes before the start of tracking, so the first result cannot be missed.
    void track(const std::string& port) {
        manager_ = std::make_shared<GpsdLocationManager>("127.0.0.1", port, loop_);
        service_ = std::make_shared<LocationService>(logger_, manager_);
        service_->locationObserver().subscribe(
            observer_, ObservableSubscriptionType::defaultType, false,
            Observable<Location>::Handler([this](const ObservableResult<Location>& result) {
                // Once false it stays false: a single delivery on another thread is enough to fail
                // the check at the end.
                onMainThread_ = onMainThread_ && std::this_thread::get_id() == mainThread_;
                // Stored before the hook runs, because the hooks look at the newest entry.
                received_.push_back(result.value());
                if (onUpdate_) {
                    onUpdate_();
                }
            }));
        service_->startLocationTracking();
    }
    // The timer is the upper limit; a hook that quits the loop earlier makes run return sooner.
    void runFor(double seconds) {
        loop_->asyncAfter(seconds, [this] { loop_->quit(); });
        loop_->run();
    }

    std::shared_ptr<MainRunLoop> loop_ = std::make_shared<MainRunLoop>();
    std::shared_ptr<testing::RecordingLogWriter> logger_ =
        std::make_shared<testing::RecordingLogWriter>();
    std::shared_ptr<GpsdLocationManager> manager_;
    std::shared_ptr<LocationService> service_;
    std::shared_ptr<int> observer_ = std::make_shared<int>();
    std::vector<std::optional<Location>> received_;
    std::function<void()> onUpdate_;
    std::thread::id mainThread_ = std::this_thread::get_id();
    bool onMainThread_ = true;
};

TEST_F(GpsdLocationTest, FixesFromGpsdReachTheObserverOnTheMainQueueUntilGpsdStops) {
    NmeaFeed feed;
    LoopbackGpsd gpsd(freePort(), feed.port());
    ASSERT_TRUE(GpsdLocationManager::isReachable("127.0.0.1", gpsd.port()));
    // After three fixes gpsd goes away, which counts as refused: no location, and the log
    // says so.
    std::size_t fixesBeforeStop = 0;
    // Stopping at the third fix makes gpsd's end part of the scenario, and the empty result that
    // follows ends the loop. If an empty result comes first, the loop quits with fixesBeforeStop
    // still 0 and the assertion below fails.
    onUpdate_ = [&] {
        if (received_.size() == 3 && received_.back()) {
            fixesBeforeStop = received_.size();
            EXPECT_EQ(manager_->authorizationStatus(), LocationAuthorization::authorizedAlways);
            gpsd.stop();
        } else if (!received_.back()) {
            loop_->quit();
        }
    };
    track(gpsd.port());
    runFor(30);
    ASSERT_EQ(fixesBeforeStop, 3u) << "three fixes within 30 s";
    ASSERT_TRUE(received_[0]);
    // NMEA puts degrees and minutes together: 3746.490 is 37 degrees and 46.490 minutes, about
    // 37.774833. West is negative, so the longitude is about -122.4194.
    EXPECT_NEAR(received_[0]->coordinate.latitude, 37 + 46.490 / 60, 1e-6);
    EXPECT_NEAR(received_[0]->coordinate.longitude, -(122 + 25.164 / 60), 1e-6);
    ASSERT_TRUE(received_[0]->speed);
    // A knot is 1852 metres per hour: 27 knots come to about 13.89 metres per second.
    EXPECT_NEAR(*received_[0]->speed, 27 * 1852.0 / 3600, 0.01);
    EXPECT_EQ(received_[0]->heading, CompassDirection::NE);
    EXPECT_TRUE(onMainThread_);
    ASSERT_FALSE(received_.back()) << "no absent location after gpsd stopped";
    EXPECT_EQ(manager_->authorizationStatus(), LocationAuthorization::restricted);
    EXPECT_EQ(logger_->lines().back().message, "Location authorization did restricted");
}

TEST_F(GpsdLocationTest, UnreachableGpsdBroadcastsNoLocation) {
    const std::string port = std::to_string(freePort());
    EXPECT_FALSE(GpsdLocationManager::isReachable("127.0.0.1", port));
    onUpdate_ = [this] { loop_->quit(); };
    track(port);
    // Checked before the loop has run: the status becomes restricted only after the refusal has
    // been delivered.
    EXPECT_EQ(manager_->authorizationStatus(), LocationAuthorization::notDetermined);
    runFor(10);
    // Exactly one empty result is expected, not one for each attempt to connect.
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_FALSE(received_[0]);
    EXPECT_EQ(manager_->authorizationStatus(), LocationAuthorization::restricted);
    ASSERT_FALSE(logger_->lines().empty());
    EXPECT_EQ(logger_->lines().back().message, "Location authorization did restricted");
}

}  // namespace
}  // namespace trovix
