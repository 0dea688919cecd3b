#include "Platform/Sensors/Accelerometer.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "Platform/Storage/BoundedRegularFile.h"

namespace trovix {

namespace {

constexpr auto kIioPollInterval = std::chrono::milliseconds(10);  // 100 samples a second
constexpr double kStandardGravity = 9.80665;                      // m/s² in one g

double secondsSinceBoot() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<double> readNumber(const std::filesystem::path& file) {
    std::ifstream in(file);
    double value = 0;
    if (in >> value) {
        return value;
    }
    return std::nullopt;
}

std::string readLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// A thread that runs `step` until stopped, and stops when the object goes.
class StoppableThread {
public:
    ~StoppableThread() { stop(); }
    template <typename Body>
    void run(Body body) {
        thread_ = std::thread([this, body] { body(*this); });
    }
    // Waits `duration` or until stopped; false once stopped.
    template <typename Duration>
    bool sleepFor(Duration duration) {
        std::unique_lock lock(mutex_);
        return !wake_.wait_for(lock, duration, [this] { return stopped_; });
    }
    bool stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::thread thread_;
};

// The samples of a replayed drive, read a piece at a time as they are played: memory stays
// small however long the drive, and nothing waits for the file to be read whole.
class ReplaySamples {
public:
    explicit ReplaySamples(BoundedRegularFile file) : file_(std::move(file)) {}

    // The next sample, none at the end of the file or once about `within` bytes held none.
    std::optional<AccelerationSample> next(std::int64_t within) {
        const std::int64_t until = consumed_ > std::numeric_limits<std::int64_t>::max() - within
                                       ? std::numeric_limits<std::int64_t>::max()
                                       : consumed_ + within;
        std::string line;
        while (nextLine(line, until)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::replace(line.begin(), line.end(), ',', ' ');
            std::istringstream fields(line);
            AccelerationSample sample;
            if (fields >> sample.time >> sample.x >> sample.y >> sample.z) {
                return sample;
            }  // else a heading, or a damaged line: skipped
        }
        return std::nullopt;
    }

private:
    // A line is far shorter than this; a longer one (a file of something else, a run of NULs)
    // is dropped as it is read instead of being held.
    static constexpr std::size_t kLongestLine = 4096;

    // The next line without its end, empty when it was too long; false at the end of the file
    // or once `until` bytes of it have been read.
    bool nextLine(std::string& line, std::int64_t until) {
        line.clear();
        bool tooLong = false;
        while (consumed_ < until) {
            if (begin_ == end_) {
                begin_ = 0;
                end_ = file_.readSome(buffer_.data(), buffer_.size());
                if (end_ == 0) {
                    return !line.empty() || tooLong;  // a last line without its end counts
                }
            }
            const auto start = buffer_.begin() + static_cast<std::ptrdiff_t>(begin_);
            const auto stop = buffer_.begin() + static_cast<std::ptrdiff_t>(end_);
            const auto newline = std::find(start, stop, '\n');
            const auto taken = static_cast<std::size_t>(newline - start);
            if (!tooLong && line.size() + taken <= kLongestLine) {
                line.append(start, newline);
            } else {
                tooLong = true;
                line.clear();
            }
            begin_ += taken;
            consumed_ += static_cast<std::int64_t>(taken);
            if (newline != stop) {
                ++begin_;
                ++consumed_;
                return true;
            }
        }
        return false;
    }

    BoundedRegularFile file_;
    std::array<char, 64 * 1024> buffer_{};
    std::size_t begin_ = 0, end_ = 0;
    std::int64_t consumed_ = 0;
};

// Samples from a file, each at its time after the first, as the sensor gave them. Only the
// file's opening and its first sample are looked at by `start`, so a file that is no drive is
// refused at once; the rest is read on the sensor's thread as it is played.
class ReplayAccelerometer final : public IAccelerometer {
public:
    explicit ReplayAccelerometer(std::filesystem::path file) : file_(std::move(file)) {}

    bool start(SampleHandler onSample, std::string& error) override {
        auto file = BoundedRegularFile::open(file_, kLargestAccelerometerReplay, error);
        if (!file) {
            return false;
        }
        const bool small = file->size() <= kFirstSampleWithin;
        samples_ = std::make_unique<ReplaySamples>(std::move(*file));
        const auto first = samples_->next(kFirstSampleWithin);
        if (!first) {
            error = file_.string() + " holds no samples" +
                    (small ? std::string() : " in its first 64 KiB") + " (lines of time, x, y, z)";
            return false;
        }
        thread_.run([this, onSample, first = *first](StoppableThread& self) {
            // The times from which samples are due: the file's and the steady clock's. A time
            // that goes back (the sensor's clock began again) or leaps more than a day (a
            // damaged time, not a pause in a drive) starts them again from that sample.
            double origin = first.time;
            auto started = std::chrono::steady_clock::now();
            double last = first.time;
            std::optional<AccelerationSample> sample = first;
            while (sample) {
                const double after = sample->time - origin;
                if (!std::isfinite(after)) {
                    // Played at once, for the detector to count; the clock stays as it was.
                } else if (sample->time < last || sample->time - last > kLongestPause) {
                    origin = sample->time;
                    started = std::chrono::steady_clock::now();
                    last = sample->time;
                } else {
                    last = sample->time;
                    const auto due = started + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   std::chrono::duration<double>(after));
                    if (!self.sleepFor(due - std::chrono::steady_clock::now())) {
                        return;
                    }
                }
                if (self.stopped()) {
                    return;
                }
                onSample(*sample);
                sample = samples_->next(std::numeric_limits<std::int64_t>::max());
            }
        });
        return true;
    }
    std::string description() const override { return "replay:" + file_.string(); }

private:
    // The first sample is looked for in this much of the file before it is refused.
    static constexpr std::int64_t kFirstSampleWithin = 64 * 1024;
    static constexpr double kLongestPause = 24 * 3600;  // s

    std::filesystem::path file_;
    std::unique_ptr<ReplaySamples> samples_;  // the sensor's thread's once started
    StoppableThread thread_;
};

// An Industrial I/O accelerometer read through its sysfs files: (raw + offset) × scale is in
// m/s², as the IIO interface defines it.
class IioAccelerometer final : public IAccelerometer {
public:
    IioAccelerometer(std::filesystem::path folder, std::string name)
        : folder_(std::move(folder)), name_(std::move(name)) {}

    bool start(SampleHandler onSample, std::string& error) override {
        const char* axes[] = {"x", "y", "z"};
        for (int axis = 0; axis < 3; ++axis) {
            const std::string prefix = std::string("in_accel_") + axes[axis];
            // A scale of the axis's own, else the one the three share.
            auto scale = readNumber(folder_ / (prefix + "_scale"));
            if (!scale) {
                scale = readNumber(folder_ / "in_accel_scale");
            }
            if (!scale || !readNumber(folder_ / (prefix + "_raw"))) {
                error = folder_.string() + " has no readable " + prefix + "_raw and scale";
                return false;
            }
            scale_[axis] = *scale;
            offset_[axis] = readNumber(folder_ / (prefix + "_offset")).value_or(0.0);
        }
        thread_.run([this, onSample](StoppableThread& self) {
            const char* axes[] = {"x", "y", "z"};
            do {
                std::array<double, 3> value{};
                bool whole = true;
                for (int axis = 0; axis < 3 && whole; ++axis) {
                    const auto raw =
                        readNumber(folder_ / (std::string("in_accel_") + axes[axis] + "_raw"));
                    whole = raw.has_value();
                    value[axis] = whole ? (*raw + offset_[axis]) * scale_[axis] : 0.0;
                }
                if (whole) {
                    onSample({secondsSinceBoot(), value[0], value[1], value[2]});
                }
            } while (self.sleepFor(kIioPollInterval));
        });
        return true;
    }
    std::string description() const override {
        return "iio:" + name_ + " (" + folder_.filename().string() + ")";
    }

private:
    std::filesystem::path folder_;
    std::string name_;
    std::array<double, 3> scale_{};
    std::array<double, 3> offset_{};
    StoppableThread thread_;
};

// An input device reporting absolute X, Y and Z: each axis's resolution is in units per g.
class EvdevAccelerometer final : public IAccelerometer {
public:
    explicit EvdevAccelerometer(std::filesystem::path device) : device_(std::move(device)) {}
    ~EvdevAccelerometer() override {
        if (wake_[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write(wake_[1], &byte, 1);
        }
        thread_.stop();
        for (const int fd : {fd_, wake_[0], wake_[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    bool start(SampleHandler onSample, std::string& error) override {
        fd_ = ::open(device_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            error = "cannot open " + device_.string();
            return false;
        }
        const int codes[] = {ABS_X, ABS_Y, ABS_Z};
        for (int axis = 0; axis < 3; ++axis) {
            input_absinfo info{};
            if (::ioctl(fd_, EVIOCGABS(codes[axis]), &info) != 0 || info.resolution <= 0) {
                error = device_.string() + " has no absolute X, Y and Z with a resolution";
                return false;
            }
            perG_[axis] = info.resolution;
            value_[axis] = info.value;
        }
        if (::pipe2(wake_, O_CLOEXEC) != 0) {
            error = "cannot make a pipe";
            return false;
        }
        thread_.run([this, onSample](StoppableThread& self) {
            std::array<pollfd, 2> watched{{{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}}};
            while (!self.stopped()) {
                if (::poll(watched.data(), watched.size(), -1) < 0 || watched[1].revents != 0) {
                    return;
                }
                input_event event{};
                while (::read(fd_, &event, sizeof event) == sizeof event) {
                    if (event.type == EV_ABS && event.code <= ABS_Z) {
                        value_[event.code] = event.value;
                    } else if (event.type == EV_SYN && event.code == SYN_REPORT) {
                        const double time = static_cast<double>(event.input_event_sec) +
                                            static_cast<double>(event.input_event_usec) / 1e6;
                        onSample({time, axisValue(0), axisValue(1), axisValue(2)});
                    }
                }
                if (watched[0].revents & (POLLERR | POLLHUP)) {
                    return;  // unplugged
                }
            }
        });
        return true;
    }
    std::string description() const override { return "evdev:" + device_.string(); }

private:
    double axisValue(int axis) const {
        return static_cast<double>(value_[axis]) / perG_[axis] * kStandardGravity;
    }

    std::filesystem::path device_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::array<double, 3> perG_{};
    std::array<int, 3> value_{};
    StoppableThread thread_;
};

// The IIO folder of an accelerometer named `name` (its name file or its folder's name); the
// first one when `name` is empty.
std::optional<std::pair<std::filesystem::path, std::string>> findIio(
    const std::filesystem::path& root, const std::string& name) {
    std::error_code ignored;
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(root, ignored)) {
        folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
        if (!std::filesystem::exists(folder / "in_accel_x_raw", ignored)) {
            continue;
        }
        const std::string deviceName = readLine(folder / "name");
        if (name.empty() || name == deviceName || name == folder.filename().string()) {
            return std::pair{folder, deviceName};
        }
    }
    return std::nullopt;
}

// The first input device that says it is an accelerometer.
std::optional<std::filesystem::path> findEvdev(const std::filesystem::path& root) {
    std::error_code ignored;
    std::vector<std::filesystem::path> devices;
    for (const auto& entry : std::filesystem::directory_iterator(root, ignored)) {
        if (entry.path().filename().string().rfind("event", 0) == 0) {
            devices.push_back(entry.path());
        }
    }
    std::sort(devices.begin(), devices.end());
    for (const auto& device : devices) {
        const int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        unsigned long properties[(INPUT_PROP_CNT + 63) / 64] = {};
        const bool accelerometer =
            ::ioctl(fd, EVIOCGPROP(sizeof properties), properties) >= 0 &&
            (properties[INPUT_PROP_ACCELEROMETER / 64] >> (INPUT_PROP_ACCELEROMETER % 64)) & 1;
        ::close(fd);
        if (accelerometer) {
            return device;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<AccelerometerSource> AccelerometerSource::parse(const std::string& text) {
    if (text == "none") {
        return AccelerometerSource{Kind::none, {}};
    }
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        return std::nullopt;
    }
    const std::string kind = text.substr(0, colon);
    const std::string value = text.substr(colon + 1);
    if (kind == "iio") {
        return AccelerometerSource{Kind::iio, value};
    }
    if (kind == "evdev") {
        return AccelerometerSource{Kind::evdev, value};
    }
    if (kind == "replay") {
        return AccelerometerSource{Kind::replay, value};
    }
    return std::nullopt;
}

std::string AccelerometerSource::text() const {
    switch (kind) {
        case Kind::automatic:
            return "automatic";
        case Kind::none:
            return "none";
        case Kind::iio:
            return "iio:" + value;
        case Kind::evdev:
            return "evdev:" + value;
        case Kind::replay:
            return "replay:" + value;
    }
    return "none";
}

std::unique_ptr<IAccelerometer> makeAccelerometer(const AccelerometerSource& source,
                                                  std::string& error,
                                                  const std::filesystem::path& iioRoot,
                                                  const std::filesystem::path& inputRoot) {
    switch (source.kind) {
        case AccelerometerSource::Kind::none:
            return nullptr;
        case AccelerometerSource::Kind::replay:
            return std::make_unique<ReplayAccelerometer>(source.value);
        case AccelerometerSource::Kind::evdev:
            return std::make_unique<EvdevAccelerometer>(source.value);
        case AccelerometerSource::Kind::iio:
            if (const auto found = findIio(iioRoot, source.value)) {
                return std::make_unique<IioAccelerometer>(found->first, found->second);
            }
            error = "no IIO accelerometer named " + source.value;
            return nullptr;
        case AccelerometerSource::Kind::automatic:
            if (const auto found = findIio(iioRoot, {})) {
                return std::make_unique<IioAccelerometer>(found->first, found->second);
            }
            if (const auto device = findEvdev(inputRoot)) {
                return std::make_unique<EvdevAccelerometer>(*device);
            }
            return nullptr;
    }
    return nullptr;
}

}  // namespace trovix
