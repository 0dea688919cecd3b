#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Sensors/AccelerationSample.h"

namespace trovix {

// Where acceleration comes from: "iio:NAME" (an Industrial I/O accelerometer, by its name or
// its iio:deviceN folder), "evdev:PATH" (an input device with absolute X, Y and Z axes),
// "replay:FILE" (lines of time, x, y, z in s and m/s²), "none"; unset: the first IIO or evdev
// accelerometer found, else none.
struct AccelerometerSource {
    enum class Kind { automatic, none, iio, evdev, replay };
    Kind kind = Kind::automatic;
    std::string value;

    static std::optional<AccelerometerSource> parse(const std::string& text);
    std::string text() const;
};

// The largest file "replay:FILE" plays: some six hours of a drive at 100 samples a second. Only
// a regular file is played, opened without blocking, and read as it is played on the sensor's
// thread, as a GPS replay is opened: a FIFO, a device or a huge file never holds up recording.
inline constexpr std::int64_t kLargestAccelerometerReplay = 64 * 1024 * 1024;

// Reads its sensor on a thread of its own and hands each sample to `onSample` there. Stops when
// destroyed.
class IAccelerometer {
public:
    using SampleHandler = std::function<void(const AccelerationSample&)>;
    virtual ~IAccelerometer() = default;
    // False, with the reason, when the sensor cannot be read.
    virtual bool start(SampleHandler onSample, std::string& error) = 0;
    // "iio:lis3dh-accel (iio:device0)", for the log.
    virtual std::string description() const = 0;
};

// The accelerometer `source` names (found, when automatic); none for "none" or when nothing is
// found, with `error` saying why when one was named but cannot be used. `iioRoot` and
// `inputRoot` are where the system lists its devices.
std::unique_ptr<IAccelerometer> makeAccelerometer(
    const AccelerometerSource& source, std::string& error,
    const std::filesystem::path& iioRoot = "/sys/bus/iio/devices",
    const std::filesystem::path& inputRoot = "/dev/input");

}  // namespace trovix
