#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Utils/Settings/VideoResolution.h"

namespace trovix::testing {

// Runs a program in the calling (forked) process: `arguments[0]` is its path. Never returns.
[[noreturn]] void execProgram(std::vector<std::string> arguments);

// trovix-record in a home of its own, its output kept in a file of that home.
class RecorderProcess {
public:
    // `arguments` come after the home; `environment` is added to the test's own.
    RecorderProcess(const std::filesystem::path& program, const std::filesystem::path& home,
                    std::vector<std::string> arguments,
                    std::map<std::string, std::string> environment = {});
    ~RecorderProcess();
    RecorderProcess(const RecorderProcess&) = delete;
    RecorderProcess& operator=(const RecorderProcess&) = delete;

    // Sends the signal and returns the exit status (128 + signal when it was killed, -1 when
    // it did not end within 60 s).
    int signalAndWait(int signal);
    // Sends the signal and returns at once.
    void signal(int signal) const;
    // Waits for the program to end by itself (-1 when it did not within `seconds`).
    int waitForExit(double seconds);
    // Waits until the output holds `text` (false when it did not within `seconds`).
    bool waitForOutput(const std::string& text, double seconds) const;
    // Waits until a status line reports at least `frames` frames written (false when none did
    // within `seconds`).
    bool waitForFramesWritten(std::uint64_t frames, double seconds) const;
    std::string output() const;
    pid_t pid() const { return pid_; }

private:
    static inline int runs_ = 0;
    pid_t pid_ = -1;
    std::filesystem::path output_;
};

// The settings a recorder test starts from.
void storeSettings(const std::filesystem::path& home, std::int64_t loop,
                   VideoResolution resolution = VideoResolution::_720p,
                   std::int64_t frameRate = 30);

struct Segment {
    std::filesystem::path file;
    double start = -1;  // -1: the name is not a segment name
    double duration = -1;
};

// The temporary segments of a home, oldest first (their .gpx routes and the loop's journal
// left out).
std::vector<Segment> temporarySegments(const std::filesystem::path& home);
// The saved segments of a home, oldest first (their routes left out).
std::vector<Segment> savedSegments(const std::filesystem::path& home);

// The test camera's frame counters, decoded from a movie, in order.
std::vector<std::uint32_t> frameCounters(const std::filesystem::path& movie);

// The recorder's log in a home.
std::string logOf(const std::filesystem::path& home);

// How many times `part` stands in `text`.
std::size_t occurrences(const std::string& text, const std::string& part);

// The figure before " dropped;" in the recorder's closing line.
std::optional<std::size_t> droppedFrames(const std::string& output);

// The driver opens pairing on the trovix-record running on `home` (`program --pair`): the
// code and the QR code's link its command printed, with that command still running (it ends
// once the window closes; ended itself, it closes the window). Empty code when none came.
struct PairingOpening {
    std::unique_ptr<RecorderProcess> command;
    std::string code;
    std::string link;  // what the printed QR code decodes to (zbarimg)
};
PairingOpening openPairing(const std::filesystem::path& program, const std::filesystem::path& home);

// The text a QR code drawn on a terminal (trovix-record --pair's, after "scan to pair:")
// holds, read by zbarimg from a picture of it; empty when it cannot be read.
std::string decodeTerminalQrCode(const std::string& output, const std::filesystem::path& folder);
// The text of the QR code zbarimg finds in a picture file; empty when none.
std::string decodeQrCodeIn(const std::filesystem::path& picture);

}  // namespace trovix::testing
