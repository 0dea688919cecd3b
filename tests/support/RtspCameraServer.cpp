/*
 * Runs the test RTSP server as a child process and learns its port from the line the child prints
 * into a pipe. A start that reads no valid port ends through stop(), so a positive pid_ means a
 * child that has not been reaped yet. The port outlives stop(), which lets the next start() ask
 * for it again.
 */
#include "RtspCameraServer.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "RecorderHarness.h"

namespace trovix::testing {

RtspCameraServer::RtspCameraServer(std::string credentials)
    : credentials_(std::move(credentials)) {}

RtspCameraServer::~RtspCameraServer() {
    stop();
}

bool RtspCameraServer::start() {
    if (pid_ > 0) {
        return true;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        // port_ is 0 until a start succeeds; afterwards it holds the reported port.
        std::vector<std::string> arguments{TROVIX_RTSP_TEST_SERVER, std::to_string(port_)};
        if (!credentials_.empty()) {
            arguments.push_back(credentials_);
        }
        execProgram(std::move(arguments));
    }
    // With the parent's copy closed, a child that exits early ends the read loop at once instead
    // of after the poll's timeout.
    close(fds[1]);
    // "serving PORT" once it listens. A port just given up may take a moment to be free.
    std::string line;
    pollfd ready{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&ready, 1, 10000) > 0) {
        char chunk[64];
        const ssize_t got = read(fds[0], chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        line.append(chunk, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    int port = 0;
    if (std::sscanf(line.c_str(), "serving %d", &port) != 1 || port <= 0) {
        stop();
        return false;
    }
    port_ = port;
    return true;
}

void RtspCameraServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);  // as a camera losing power: no goodbye to its clients
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::string RtspCameraServer::url() const {
    return "rtsp://127.0.0.1:" + std::to_string(port_) + "/camera";
}

}  // namespace trovix::testing
