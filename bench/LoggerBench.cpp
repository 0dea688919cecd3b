// The cost of a log line to the thread that logs it, with the store build's logger writing to a
// file in the background: the time of one call at a recorder's pace (a line every 200 µs, from
// four threads at once: capture, compositor, writer, main), and a flood of one warning from one
// call site (the wrong-code flood of the phone page) as fast as the callers go, with the bytes
// it left in the file.
//   bench-logger [folder]   (a temporary folder when none is given)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core/Logging/LogMacros.h"
#include "Core/Logging/Logger.h"

namespace {

using namespace trovix;
using Clock = std::chrono::steady_clock;

std::uintmax_t bytesIn(const std::filesystem::path& folder) {
    std::uintmax_t total = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        total += entry.file_size(error);
    }
    return total;
}

struct Figures {
    double medianNs = 0;
    double p99Ns = 0;
    double maxNs = 0;
};

Figures figuresOf(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) {
        return {};
    }
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100], samples.back()};
}

// Four threads, each a line every 200 µs, info lines of varied text and now and then a warning.
Figures pacedLines(const std::filesystem::path& folder) {
    auto logger = std::make_shared<Logger>(
        LoggerConfig{false, {LoggerConfig::Destination::file(folder / "paced" / kLogFileName)}});
    constexpr int kThreads = 4;
    constexpr int kLines = 5000;
    std::vector<std::vector<double>> perThread(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&logger, &perThread, t] {
            auto& samples = perThread[t];
            samples.reserve(kLines);
            auto next = Clock::now();
            for (int i = 0; i < kLines; ++i) {
                next += std::chrono::microseconds(200);
                std::this_thread::sleep_until(next);
                const std::string text =
                    "Segment " + std::to_string(i) + " of thread " + std::to_string(t);
                const auto before = Clock::now();
                if (i % 50 == 0) {
                    TROVIX_LOG_WARNING(logger, text + ": a frame came late");
                } else {
                    TROVIX_LOG_INFO(logger, text);
                }
                samples.push_back(
                    std::chrono::duration<double, std::nano>(Clock::now() - before).count());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    logger->flush();
    std::vector<double> all;
    for (const auto& samples : perThread) {
        all.insert(all.end(), samples.begin(), samples.end());
    }
    return figuresOf(std::move(all));
}

struct Flood {
    double seconds = 0;
    std::uintmax_t bytes = 0;
    Figures call;
};

// One warning from one call site, 100,000 times from four threads, as fast as they go.
Flood warningFlood(const std::filesystem::path& folder) {
    const auto where = folder / "flood";
    Flood flood;
    std::vector<std::vector<double>> perThread(4);
    const auto began = Clock::now();
    {
        auto logger = std::make_shared<Logger>(
            LoggerConfig{false, {LoggerConfig::Destination::file(where / kLogFileName)}});
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&logger, &perThread, t] {
                auto& samples = perThread[t];
                samples.reserve(25000);
                for (int i = 0; i < 25000; ++i) {
                    const auto before = Clock::now();
                    TROVIX_LOG_WARNING(logger, "Phone access: a wrong pairing code from 10.42.0." +
                                                   std::to_string(i % 250));
                    samples.push_back(
                        std::chrono::duration<double, std::nano>(Clock::now() - before).count());
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        logger->flush();
    }
    flood.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    flood.bytes = bytesIn(where);
    std::vector<double> all;
    for (const auto& samples : perThread) {
        all.insert(all.end(), samples.begin(), samples.end());
    }
    flood.call = figuresOf(std::move(all));
    return flood;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path folder;
    bool temporary = false;
    if (argc > 1) {
        folder = argv[1];
    } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-logger-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = pattern;
        temporary = true;
    }
    std::filesystem::create_directories(folder);

    const Figures paced = pacedLines(folder);
    std::printf(
        "paced lines (4 threads, one each 200 us, 20000 lines): a call takes median %.0f ns, "
        "p99 %.0f ns, max %.0f ns\n",
        paced.medianNs, paced.p99Ns, paced.maxNs);
    const Flood flood = warningFlood(folder);
    std::printf(
        "flood of one warning (4 threads, 100000 lines): %.2f s, %.0f ns a call median, "
        "p99 %.0f ns, max %.0f ns; %ju bytes in the log\n",
        flood.seconds, flood.call.medianNs, flood.call.p99Ns, flood.call.maxNs, flood.bytes);
    if (temporary) {
        std::filesystem::remove_all(folder);
    }
    return 0;
}
