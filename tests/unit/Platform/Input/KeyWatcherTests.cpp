/*
 * Checks how a device-and-key text is parsed and how a running watcher turns input events into
 * calls of its two handlers. The watcher test writes input_event records into a FIFO; the handlers
 * append one mark per call to a string guarded by a mutex, and the test waits on a condition
 * variable until enough marks have come.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Platform/Input/KeyWatcher.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

TEST(KeySpecTest, DeviceAndKeyByNameOrNumber) {
    const auto named = KeySpec::parse("/dev/input/event3:KEY_F1");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->device, "/dev/input/event3");
    EXPECT_EQ(named->code, KEY_F1);
    EXPECT_EQ(KeySpec::parse("/dev/input/by-id/usb-button:59")->code, 59);
    for (const char* bad :
         {"", "/dev/input/event0", ":KEY_F1", "/dev/input/event0:", "/dev/input/event0:KEY_NOPE",
          "/dev/input/event0:0", "/dev/input/event0:-3", "/dev/input/event0:12x"}) {
        EXPECT_FALSE(KeySpec::parse(bad)) << bad;
    }
}

// The device is a FIFO the test writes input events into, as the kernel would. A press counts
// once however long the key is held; a release is told when asked for (a parked switch).
TEST(KeyWatcherTest, EachPressAndReleaseOfThatKeyCountsOnce) {
    testing::TemporaryDirectory folder;
    const auto device = folder.path() / "event0";
    ASSERT_EQ(::mkfifo(device.c_str(), 0600), 0);
    // Opening a FIFO for writing alone blocks until there is a reader, and the watcher starts only
    // further down. On Linux O_RDWR returns at once.
    const int writer = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);

    std::mutex mutex;
    std::condition_variable changed;
    std::string seen;
    auto note = [&](char what) {
        std::lock_guard lock(mutex);
        seen += what;
        changed.notify_all();
    };
    KeyWatcher watcher(
        {device, KEY_F1}, [&] { note('v'); }, [&] { note('^'); });
    std::string error;
    ASSERT_TRUE(watcher.start(error)) << error;

    auto send = [&](int type, int code, int value) {
        input_event event{};
        event.type = static_cast<__u16>(type);
        event.code = static_cast<__u16>(code);
        event.value = value;
        ASSERT_EQ(::write(writer, &event, sizeof event), static_cast<ssize_t>(sizeof event));
    };
    send(EV_KEY, KEY_F2, 1);  // another key
    send(EV_KEY, KEY_F1, 1);  // pressed
    send(EV_SYN, SYN_REPORT, 0);
    send(EV_KEY, KEY_F1, 2);  // held: auto-repeat
    send(EV_KEY, KEY_F1, 0);  // released
    send(EV_KEY, KEY_F1, 1);  // pressed again
    std::unique_lock lock(mutex);
    // Of the six events only three may leave a mark: press v, release ^, press v. A mark wrongly
    // left by F2 or by the auto-repeat would come before the last press, so it would spoil the
    // comparison below and not go unnoticed after the wait.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return seen.size() >= 3; }));
    lock.unlock();
    ::close(writer);
    EXPECT_EQ(seen, "v^v");
}

TEST(KeyWatcherTest, AMissingDeviceIsReported) {
    KeyWatcher watcher({"/dev/input/no-such-event", KEY_F1}, [] {});
    std::string error;
    EXPECT_FALSE(watcher.start(error));
    EXPECT_NE(error.find("no-such-event"), std::string::npos);
}

}  // namespace
}  // namespace trovix
