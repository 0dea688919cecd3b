#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trovix {

// Where a running trovix-record listens for commands from another trovix-record of the same
// home (`--pair`, `--forget-phones`): a Unix socket in the settings folder, or under
// $XDG_RUNTIME_DIR (named after the folder) when that path is too long for a socket.
std::filesystem::path controlSocketPath(const std::filesystem::path& settingsDirectory);

// One command's connection, as its handler sees it: lines out, and whether the other end is
// still there.
class ControlConnection {
public:
    explicit ControlConnection(int descriptor, const std::atomic<bool>& stopping)
        : descriptor_(descriptor), stopping_(stopping) {}
    // A line (the newline added). False once the other end is gone.
    bool send(const std::string& line);
    // Waits up to `milliseconds` and says whether the other end hung up (anything it sends
    // after its command is read and dropped), or the server is stopping.
    bool gone(int milliseconds);

private:
    int descriptor_;
    const std::atomic<bool>& stopping_;
};

// The running instance's end: a socket only its user (or root) may use (mode 0600, and the
// peer's credentials checked), one command line per connection, each on a thread of its own
// (a few at a time). A command is a word of at most 32 letters; anything else is answered with
// an error line.
class ControlServer {
public:
    using Handler = std::function<void(const std::string& command, ControlConnection& connection)>;

    explicit ControlServer(Handler handler) : handler_(std::move(handler)) {}
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // False, with `error` set, when it cannot listen (another instance listens there).
    bool start(const std::filesystem::path& socket, std::string& error);
    void stop();

private:
    void acceptLoop();
    void serve(int descriptor);

    Handler handler_;
    std::filesystem::path socket_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    struct Served {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Served> connections_;
    std::atomic<int> serving_{0};
};

// The other end: connects, sends `command` and hands each answer line to `line` until the
// server ends the connection or `line` returns false. Nothing, with `error` set, when no
// instance listens (`noInstance` then true) or the connection fails otherwise.
bool sendControlCommand(const std::filesystem::path& socket, const std::string& command,
                        const std::function<bool(const std::string& line)>& line,
                        std::string& error, bool& noInstance);

}  // namespace trovix
