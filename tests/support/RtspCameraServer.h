#pragma once

#include <sys/types.h>

#include <string>

namespace trovix::testing {

// An IP camera on loopback: a real RTSP server in a process of its own, serving the moving
// test picture as H.264 at url(). It can be stopped and started again at the same address,
// as a camera that loses power does.
class RtspCameraServer {
public:
    // `credentials` ("USER:PASSWORD"), when given, are asked of every client.
    explicit RtspCameraServer(std::string credentials = {});
    ~RtspCameraServer();
    RtspCameraServer(const RtspCameraServer&) = delete;
    RtspCameraServer& operator=(const RtspCameraServer&) = delete;

    // Starts serving (on a free port the first time, on the same one after); false when it
    // did not listen within 10 s.
    bool start();
    void stop();
    bool serving() const { return pid_ > 0; }
    std::string url() const;

private:
    std::string credentials_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace trovix::testing
