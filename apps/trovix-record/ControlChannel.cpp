#include "ControlChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Platform/Security/Secrets.h"

namespace trovix {
namespace {

constexpr int kConnectionsAtOnce = 4;
constexpr std::size_t kCommandBytes = 32;
constexpr int kCommandMilliseconds = 2000;

bool fitsSocketAddress(const std::filesystem::path& path) {
    return path.native().size() < sizeof(sockaddr_un{}.sun_path);
}

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

bool writeAll(int descriptor, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t count =
            ::send(descriptor, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

// The command line, within a deadline; empty with `problem` set when there is none.
std::string readCommand(int descriptor, std::string& problem) {
    std::string received;
    char buffer[64];
    while (received.find('\n') == std::string::npos) {
        pollfd waiting{descriptor, POLLIN, 0};
        if (::poll(&waiting, 1, kCommandMilliseconds) <= 0) {
            problem = "no command came";
            return {};
        }
        const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (count <= 0) {
            problem = "no command came";
            return {};
        }
        received.append(buffer, static_cast<std::size_t>(count));
        if (received.size() > kCommandBytes + 1 && received.find('\n') > kCommandBytes) {
            problem = "a command is one word";
            return {};
        }
    }
    std::string command = received.substr(0, received.find('\n'));
    if (command.empty() || command.size() > kCommandBytes ||
        command.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") != std::string::npos) {
        problem = "a command is one word";
        return {};
    }
    return command;
}

}  // namespace

std::filesystem::path controlSocketPath(const std::filesystem::path& settingsDirectory) {
    const std::filesystem::path beside = settingsDirectory / "trovix-record.socket";
    if (fitsSocketAddress(beside)) {
        return beside;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path folder =
        runtime != nullptr && *runtime == '/' ? runtime : std::filesystem::temp_directory_path();
    return folder / ("trovix-record-" +
                     secrets::sha256Hex(settingsDirectory.string()).substr(0, 16) + ".socket");
}

bool ControlConnection::send(const std::string& line) {
    return writeAll(descriptor_, line + "\n");
}

bool ControlConnection::gone(int milliseconds) {
    pollfd waiting{descriptor_, POLLIN, 0};
    if (stopping_) {
        return true;
    }
    if (::poll(&waiting, 1, milliseconds) > 0) {
        char buffer[64];
        const ssize_t count = ::recv(descriptor_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
            return true;
        }
    }
    return stopping_;
}

ControlServer::~ControlServer() {
    stop();
}

bool ControlServer::start(const std::filesystem::path& socket, std::string& error) {
    if (!fitsSocketAddress(socket)) {
        error = "the path is too long for a socket: " + socket.string();
        return false;
    }
    // A socket left by an instance that ended without removing it is taken over; one that
    // answers belongs to an instance still running.
    if (std::filesystem::exists(std::filesystem::symlink_status(socket))) {
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(socket);
        const bool answered =
            probe >= 0 &&
            ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0) {
            ::close(probe);
        }
        if (answered) {
            error = "another trovix-record of this home listens on " + socket.string();
            return false;
        }
        struct stat status {};
        if (::lstat(socket.c_str(), &status) == 0 && !S_ISSOCK(status.st_mode)) {
            error = "not a socket, left alone: " + socket.string();
            return false;
        }
        ::unlink(socket.c_str());
    }
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        error = std::string("no socket: ") + std::strerror(errno);
        return false;
    }
    const sockaddr_un address = addressOf(socket);
    // The owner's only; whoever connects in the moment before is still turned away by the
    // check of its credentials (the umask is the process's, not this thread's, to narrow).
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket.c_str(), 0600) != 0 || ::listen(listener_, 4) != 0) {
        error = "cannot listen on " + socket.string() + " (" + std::strerror(errno) + ")";
        ::close(listener_);
        listener_ = -1;
        return false;
    }
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        error = std::string("no pipe: ") + std::strerror(errno);
        ::close(listener_);
        listener_ = -1;
        ::unlink(socket.c_str());
        return false;
    }
    socket_ = socket;
    stopping_ = false;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void ControlServer::stop() {
    if (listener_ < 0) {
        return;
    }
    stopping_ = true;
    [[maybe_unused]] const ssize_t woken = ::write(wake_[1], "x", 1);
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    std::vector<Served> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (Served& connection : connections) {
        connection.thread.join();
    }
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    listener_ = -1;
    wake_[0] = wake_[1] = -1;
    ::unlink(socket_.c_str());
}

void ControlServer::acceptLoop() {
    while (!stopping_) {
        pollfd waiting[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (stopping_ || (waiting[1].revents & POLLIN) != 0) {
            return;
        }
        const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor < 0) {
            continue;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            (peer.uid != ::getuid() && peer.uid != 0)) {
            writeAll(descriptor, "error only the recorder's user may control it\n");
            ::close(descriptor);
            continue;
        }
        if (serving_ >= kConnectionsAtOnce) {
            writeAll(descriptor, "error busy: try again\n");
            ::close(descriptor);
            continue;
        }
        ++serving_;
        std::lock_guard lock(mutex_);
        // The threads of commands answered are joined as new ones come.
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (*it->done) {
                it->thread.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        connections_.push_back({std::thread([this, descriptor, done] {
                                    serve(descriptor);
                                    ::close(descriptor);
                                    --serving_;
                                    *done = true;
                                }),
                                done});
    }
}

void ControlServer::serve(int descriptor) {
    std::string problem;
    const std::string command = readCommand(descriptor, problem);
    if (command.empty()) {
        writeAll(descriptor, "error " + problem + "\n");
        return;
    }
    ControlConnection connection(descriptor, stopping_);
    handler_(command, connection);
}

bool sendControlCommand(const std::filesystem::path& socket, const std::string& command,
                        const std::function<bool(const std::string& line)>& line,
                        std::string& error, bool& noInstance) {
    noInstance = false;
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        error = std::string("no socket: ") + std::strerror(errno);
        return false;
    }
    const sockaddr_un address = addressOf(socket);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        noInstance = errno == ENOENT || errno == ECONNREFUSED;
        error = noInstance ? "no trovix-record of this home is running"
                           : "cannot reach the running trovix-record (" +
                                 std::string(std::strerror(errno)) + ")";
        ::close(descriptor);
        return false;
    }
    if (!writeAll(descriptor, command + "\n")) {
        error = "the running trovix-record hung up";
        ::close(descriptor);
        return false;
    }
    std::string received;
    char buffer[1024];
    while (true) {
        const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(count));
        for (auto end = received.find('\n'); end != std::string::npos; end = received.find('\n')) {
            const std::string text = received.substr(0, end);
            received.erase(0, end + 1);
            if (!line(text)) {
                ::close(descriptor);
                return true;
            }
        }
    }
    ::close(descriptor);
    return true;
}

}  // namespace trovix
