#include <gtest/gtest.h>

#include "Platform/Capture/CaptureSources.h"

namespace trovix {
namespace {

// An IP camera's address as a driver types it: the credentials go to the RTSP client apart
// from the address, and what is shown never holds the password.
TEST(CameraSourceTest, IpCameraAddressesAndTheirCredentials) {
    struct Case {
        const char* written;
        const char* url;
        const char* user;
        const char* password;
        const char* shown;
    };
    const Case cases[] = {
        {"rtsp://192.168.1.20:554/stream1", "rtsp://192.168.1.20:554/stream1", "", "",
         "rtsp://192.168.1.20:554/stream1"},
        {"rtsp://admin:s3cret@cam.local/h264", "rtsp://cam.local/h264", "admin", "s3cret",
         "rtsp://admin@cam.local/h264"},
        // Escaped characters in a password, and an @ inside it.
        {"rtsp://admin:p%40ss%3Aw0rd@10.0.0.2/live", "rtsp://10.0.0.2/live", "admin", "p@ss:w0rd",
         "rtsp://admin@10.0.0.2/live"},
        {"rtsp://viewer@10.0.0.3:8554/cam?channel=1", "rtsp://10.0.0.3:8554/cam?channel=1",
         "viewer", "", "rtsp://viewer@10.0.0.3:8554/cam?channel=1"},
        {"rtsps://u:p@[fe80::1]:322/s", "rtsps://[fe80::1]:322/s", "u", "p",
         "rtsps://u@[fe80::1]:322/s"},
        // An @ in the path is not a credential.
        {"rtsp://10.0.0.4/a@b", "rtsp://10.0.0.4/a@b", "", "", "rtsp://10.0.0.4/a@b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const auto source = CameraSource::parse(c.written);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->kind, CameraSource::Kind::rtsp);
        EXPECT_EQ(source->url, c.url);
        EXPECT_EQ(source->user, c.user);
        EXPECT_EQ(source->password, c.password);
        EXPECT_EQ(source->text(), c.shown);
    }
}

TEST(CameraSourceTest, WhatIsNotACamera) {
    for (const char* written :
         {"rtsp://", "rtsp:///stream", "rtsp://user:pw@/stream", "rtsp://:554/s",
          "rtsp://cam/with space", "rtsp://u:bad%zz@cam/s", "rtsp://u:cut%4@cam/s", "http://cam/s",
          "RTSP-ish", "v4l2:", "file:", ""}) {
        SCOPED_TRACE(written);
        EXPECT_FALSE(CameraSource::parse(written));
    }
    for (const char* written : {"test", "file:/tmp/drive.mov", "v4l2:/dev/video0"}) {
        SCOPED_TRACE(written);
        const auto source = CameraSource::parse(written);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->text(), written);
    }
}

}  // namespace
}  // namespace trovix
