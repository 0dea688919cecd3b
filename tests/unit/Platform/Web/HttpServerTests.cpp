// The phone page's server in this process, spoken to over loopback from many source addresses
// (127.0.0.0/8, which loopback takes whole): a connection that waits costs the others nothing,
// strangers cannot take what is kept for trusted clients, a request that never arrives whole
// is cut, and stopping ends streams and handlers under way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Curl.h"
#include "Platform/Web/HttpServer.h"

namespace trovix {
namespace {

using testing::closedByPeer;
using testing::connectFrom;
using testing::loopbackAddress;
using testing::readFor;
using testing::sendAll;

// Holds handlers and streams until opened (or until a bound, so that a fault fails the test
// instead of hanging it).
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool wait(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

std::string get(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Asks `path` from `source` and returns the answer's status line, or empty when none came.
std::string statusOf(const std::string& source, std::uint16_t port, const std::string& path) {
    const int connection = connectFrom(source, port);
    if (connection < 0 || !sendAll(connection, get(path))) {
        if (connection >= 0) {
            close(connection);
        }
        return {};
    }
    const std::string reply = readFor(connection, 20, "\r\n");
    close(connection);
    return reply.substr(0, reply.find("\r\n"));
}

class HttpServerTest : public ::testing::Test {
protected:
    void start(HttpServerLimits limits = {}) {
        server_ = std::make_unique<HttpServer>(
            [this](const HttpRequest& request) { return answer(request); }, limits);
        std::string error;
        ASSERT_TRUE(server_->start("127.0.0.1", 0, error)) << error;
    }

    HttpResponse answer(const HttpRequest& request) {
        if (request.path == "/held") {
            ++handlersHeld_;
            gate_.wait();
            return HttpResponse::text(200, "held\n");
        }
        if (request.path == "/stream") {
            HttpResponse response;
            response.stream = [this, sent = 0](std::string& chunk) mutable {
                // The first piece at once, the next only when the gate opens.
                if (sent++ > 0 && !gate_.wait(std::chrono::milliseconds(300))) {
                    chunk = "waiting\n";
                    return sent < 1000;
                }
                chunk = "piece\n";
                return sent < 1000;
            };
            return response;
        }
        HttpResponse response = HttpResponse::text(200, "ok\n");
        response.trustedClient = request.path == "/trust-me";
        return response;
    }

    void TearDown() override {
        gate_.open();
        server_.reset();
    }

    Gate gate_;
    std::atomic<int> handlersHeld_{0};
    std::unique_ptr<HttpServer> server_;
};

TEST_F(HttpServerTest, AStreamWaitingForItsNextPieceHoldsUpNoOtherRequest) {
    start();
    const int stream = connectFrom(loopbackAddress(2), server_->port());
    ASSERT_TRUE(sendAll(stream, get("/stream")));
    ASSERT_NE(readFor(stream, 20, "piece\n").find("piece\n"), std::string::npos);
    // Its producer now waits; the server answers others meanwhile.
    for (int n = 3; n < 8; ++n) {
        EXPECT_EQ(statusOf(loopbackAddress(n), server_->port(), "/"), "HTTP/1.1 200 OK");
    }
    close(stream);
}

TEST_F(HttpServerTest, StoppingEndsStreamsAndHandlersUnderWay) {
    start();
    const int stream = connectFrom(loopbackAddress(2), server_->port());
    ASSERT_TRUE(sendAll(stream, get("/stream")));
    ASSERT_NE(readFor(stream, 20, "piece\n").find("piece\n"), std::string::npos);
    const int held = connectFrom(loopbackAddress(3), server_->port());
    ASSERT_TRUE(sendAll(held, get("/held")));
    while (handlersHeld_ == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gate_.open();
    });
    // Returns once the handler has and the stream's producer has: nothing is left suspended.
    server_->stop();
    opener.join();
    EXPECT_TRUE(closedByPeer(stream, 20));
    EXPECT_TRUE(closedByPeer(held, 20));
    close(stream);
    close(held);
}

TEST_F(HttpServerTest, StrangersCannotTakeTheConnectionsOrHandlersKeptForTrustedClients) {
    HttpServerLimits limits;
    limits.connections = 12;
    limits.reservedForTrusted = 4;
    limits.connectionsPerAddress = 3;
    limits.trustedPerAddress = 6;
    limits.handlerThreads = 3;  // one of them kept for trusted clients
    start(limits);
    const std::string trusted = loopbackAddress(200);
    ASSERT_EQ(statusOf(trusted, server_->port(), "/trust-me"), "HTTP/1.1 200 OK");

    // Strangers fill the two shared handler threads and wait behind them...
    std::vector<int> open;
    for (int n = 0; n < 3; ++n) {
        const int connection = connectFrom(loopbackAddress(10 + n), server_->port());
        ASSERT_TRUE(sendAll(connection, get("/held")));
        open.push_back(connection);
    }
    while (handlersHeld_ < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // ...and hold every connection they may: 3 from an address, 8 in all.
    for (int n = 0; n < 3; ++n) {
        open.push_back(connectFrom(loopbackAddress(20), server_->port()));
    }
    const int fourth = connectFrom(loopbackAddress(20), server_->port());
    EXPECT_TRUE(closedByPeer(fourth, 20)) << "a fourth from one address";
    close(fourth);
    for (int n = 0; n < 2; ++n) {
        open.push_back(connectFrom(loopbackAddress(30 + n), server_->port()));
    }
    const int ninth = connectFrom(loopbackAddress(40), server_->port());
    EXPECT_TRUE(closedByPeer(ninth, 20)) << "a ninth stranger";
    close(ninth);
    for (const int connection : open) {
        EXPECT_FALSE(closedByPeer(connection, 0.2)) << "those let in are kept";
    }

    // The trusted address still gets a connection and a handler thread.
    EXPECT_EQ(statusOf(trusted, server_->port(), "/"), "HTTP/1.1 200 OK");
    gate_.open();
    for (const int connection : open) {
        close(connection);
    }
}

TEST_F(HttpServerTest, ARequestNotWholeInTimeIsCutHoweverItTrickles) {
    HttpServerLimits limits;
    limits.requestSeconds = 1;
    limits.idleSeconds = 15;  // longer than each case is watched: only the deadline cuts
    start(limits);
    struct Case {
        const char* what;
        std::string atOnce;
        std::string byBytes;
    };
    const Case cases[] = {
        {"headers that never end", "GET / HTTP/1.1\r\n", std::string(400, 'a')},
        {"a body that never ends",
         "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 400\r\n\r\n",
         std::string(400, 'b')},
        {"a connection left idle after an answer", get("/"), ""},
    };
    int source = 50;
    for (const Case& item : cases) {
        const int connection = connectFrom(loopbackAddress(source++), server_->port());
        ASSERT_TRUE(sendAll(connection, item.atOnce)) << item.what;
        // A byte every 100 ms, for 10 s at most: never idle long enough for an idle timeout.
        const auto watchedUntil = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool cut = false;
        for (std::size_t i = 0; !cut && std::chrono::steady_clock::now() < watchedUntil; ++i) {
            if (i < item.byBytes.size() && !sendAll(connection, item.byBytes.substr(i, 1))) {
                cut = true;
                break;
            }
            if (item.atOnce.find("GET / ") == 0 && item.byBytes.empty()) {
                readFor(connection, 0.1, "ok\n");  // the answer, then nothing
            }
            cut = closedByPeer(connection, 0.1);
        }
        EXPECT_TRUE(cut) << item.what;
        close(connection);
    }
    EXPECT_EQ(statusOf(loopbackAddress(60), server_->port(), "/"), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace trovix
