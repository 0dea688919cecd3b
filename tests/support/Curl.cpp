/*
 * Sends HTTP requests through the curl program and opens raw TCP connections to this machine's
 * loopback address. curlFrom() and connectFrom() choose the source address, so one machine can
 * appear as several clients. connectFrom() hands the caller a descriptor to close; sendAll(),
 * readFor() and closedByPeer() work on such a socket and leave it open. The two that wait count
 * against one fixed deadline, so bytes that trickle in do not prolong the wait.
 */
#include "Curl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace trovix::testing {

// `arguments` goes into a shell command as it stands, so the caller quotes whatever the shell
// would otherwise take apart.
CurlReply curl(const std::string& arguments) {
    const std::string command = "curl -s -o - -w '\\n%{http_code}' " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string output;
    std::array<char, 65536> chunk{};
    std::size_t got = 0;
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        output.append(chunk.data(), got);
    }
    pclose(pipe);
    // The -w option puts a line end and the status after the body. Output of "a\nb\n200" splits at
    // the last line end into the body "a\nb" and the status 200, so line ends within the body do
    // no harm. Without an HTTP answer curl writes 000, which becomes status 0.
    const auto newline = output.rfind('\n');
    CurlReply reply;
    if (newline != std::string::npos) {
        reply.status = std::atoi(output.c_str() + newline + 1);
        reply.body = output.substr(0, newline);
    }
    return reply;
}

CurlReply curlFrom(const std::string& source, const std::string& arguments) {
    return curl("--interface " + source + " " + arguments);
}

std::string loopbackAddress(int n) {
    return "127.0.0." + std::to_string(n);
}

int connectFrom(const std::string& source, std::uint16_t port) {
    const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) {
        return -1;
    }
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding before connecting is what sets the source address; the port was left at 0, so the
    // kernel picks a free one.
    if (bind(connection, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(connection, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(connection);
        return -1;
    }
    return connection;
}

bool sendAll(int socket, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // send may take only part of the text, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a
        // SIGPIPE that would end the test process.
        const ssize_t wrote = ::send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::string readFor(int socket, double seconds, const std::string& until) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string got;
    // Searches everything received so far, so a marker split over two reads is still found. The
    // result may hold bytes beyond the marker, and after a timeout or a close it is whatever had
    // arrived, so the caller has to check for the marker itself.
    while (got.find(until) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd waiting{socket, POLLIN, 0};
        if (left <= 0 || poll(&waiting, 1, static_cast<int>(left)) <= 0) {
            break;
        }
        char chunk[4096];
        const ssize_t count = recv(socket, chunk, sizeof chunk, 0);
        if (count <= 0) {
            break;
        }
        got.append(chunk, static_cast<std::size_t>(count));
    }
    return got;
}

bool closedByPeer(int socket, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd waiting{socket, POLLIN, 0};
        if (left <= 0 || poll(&waiting, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t count = recv(socket, chunk, sizeof chunk, MSG_DONTWAIT);
        // A count of 0 is the peer's orderly close, and an error such as a reset counts as closed
        // too. Data still arriving is read and thrown away, since the close only shows once
        // everything before it has been read.
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return true;
        }
    }
}

}  // namespace trovix::testing
