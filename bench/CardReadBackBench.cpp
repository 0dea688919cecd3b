// How fast a finished segment is read back from the card and checked against its chain entry,
// and what processor time it takes, at the background priority the recorder checks at:
//   bench-card-read-back [MiB per segment, 200] [segments, 3] [folder, a temporary one]
// The segments are written and chained first (not timed; then synced so that the reading
// comes from the device), then each read-back is timed: wall time, MB/s and processor seconds
// (user + system) of the checking thread. Give a folder on the card (an exFAT image through
// FUSE, a loop device) to measure that card; the temporary folder measures the internal disk.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Process/BackgroundPriority.h"
#include "Platform/Security/Signing.h"
#include "Services/CardHealth/ReadBackCheck.h"
#include "Services/Evidence/SegmentHashChain.h"

namespace {

class QuietLog final : public trovix::ILogWriter {
public:
    void log(trovix::LogLevel, std::string_view message, std::string_view, std::string_view,
             int) override {
        std::fprintf(stderr, "log: %.*s\n", static_cast<int>(message.size()), message.data());
    }
};

double threadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200;
    const int segments = argc > 2 ? std::atoi(argv[2]) : 3;
    const bool ownFolder = argc <= 3;
    const std::filesystem::path folder = ownFolder
                                             ? std::filesystem::temp_directory_path() /
                                                   ("bench-read-back-" + std::to_string(getpid()))
                                             : std::filesystem::path(argv[3]);
    std::filesystem::create_directories(folder);
    const auto journal = folder / trovix::SegmentHashChain::kFileName;
    auto log = std::make_shared<QuietLog>();
    {
        trovix::SegmentHashChain chain(journal, std::nullopt, log);
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
        // One more than measured: the newest is left for the next check, as the recorder does.
        for (int index = 0; index <= segments; ++index) {
            const auto name = std::to_string(820605080 + index * 300) + ".000000-=-300.000000.mov";
            std::ofstream out(folder / name, std::ios::binary);
            trovix::signing::Sha256 hash;
            for (long written = 0; written < mib; ++written) {
                for (auto& word : block) {
                    word = random();
                }
                const auto bytes = block.size() * sizeof block[0];
                out.write(reinterpret_cast<const char*>(block.data()),
                          static_cast<std::streamsize>(bytes));
                hash.update(block.data(), bytes);
            }
            out.close();
            chain.appendSegment(name, mib << 20, hash.finishHex(), trovix::Date{0}, 300);
        }
    }
    ::sync();
    std::printf("ready: %d segments of %ld MiB in %s\n", segments, mib, folder.c_str());
    trovix::lowerThisThreadToBackground();
    trovix::ReadBackCheck check(journal, {folder}, nullptr, [] { return trovix::Date{}; });
    double totalSeconds = 0;
    double totalCpu = 0;
    for (int index = 0; index < segments; ++index) {
        const double cpu = threadCpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        const auto result = check.checkNext();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double used = threadCpuSeconds() - cpu;
        if (!result) {
            std::printf("nothing read\n");
            break;
        }
        totalSeconds += seconds;
        totalCpu += used;
        std::printf(
            "%s: %s, %.3f s, %.0f MB/s, processor %.3f s (%.0f %% of one core)\n",
            result->name.c_str(),
            result->outcome == trovix::ReadBackResult::Outcome::passed ? "passed" : "FAILED",
            seconds, static_cast<double>(result->bytes) / 1e6 / seconds, used,
            100 * used / seconds);
    }
    std::printf(
        "read-back: %.0f MB/s, processor %.1f ms per 100 MB\n",
        static_cast<double>(segments) * static_cast<double>(mib << 20) / 1e6 / totalSeconds,
        1000 * totalCpu / (static_cast<double>(segments) * static_cast<double>(mib << 20) / 1e8));
    if (ownFolder) {
        std::filesystem::remove_all(folder);
    }
    return 0;
}
