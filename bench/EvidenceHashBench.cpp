// How fast a finished segment is hashed into the segment chain, at the background priority the
// recorder hashes at, and how much memory it takes:
//   bench-evidence-hash [MiB per segment, 200] [segments, 3] [keep hashing for seconds, 0]
//                       [folder, a temporary one]
// The segments are written first (not timed; "ready" says when), then each is registered with
// the chain as the loop does and timed until its entry is written, round after round while the
// given seconds last. The peak resident memory is printed before and after the hashing, so that
// a hash that held the file in memory would show.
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
#include "Services/Evidence/SegmentEvidence.h"

namespace {

class QuietLog final : public trovix::ILogWriter {
public:
    void log(trovix::LogLevel, std::string_view message, std::string_view, std::string_view,
             int) override {
        std::fprintf(stderr, "log: %.*s\n", static_cast<int>(message.size()), message.data());
    }
};

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200;
    const int segments = argc > 2 ? std::atoi(argv[2]) : 3;
    const double keepHashing = argc > 3 ? std::strtod(argv[3], nullptr) : 0;
    const bool ownFolder = argc <= 4;
    const std::filesystem::path folder = ownFolder
                                             ? std::filesystem::temp_directory_path() /
                                                   ("bench-evidence-" + std::to_string(getpid()))
                                             : std::filesystem::path(argv[4]);
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> files;
    {
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
        for (int index = 0; index < segments; ++index) {
            files.push_back(folder /
                            (std::to_string(820605080 + index * 300) + ".000000-=-300.000000.mov"));
            std::ofstream out(files.back(), std::ios::binary);
            for (long written = 0; written < mib; ++written) {
                for (auto& word : block) {
                    word = random();
                }
                out.write(reinterpret_cast<const char*>(block.data()),
                          static_cast<std::streamsize>(block.size() * sizeof block[0]));
            }
        }
        sync();
    }
    std::printf("ready: %d segments of %ld MiB written\n", segments, mib);
    std::fflush(stdout);
    const long before = peakResidentKiB();
    {
        trovix::SegmentEvidence evidence(trovix::SegmentEvidence::journalIn(folder),
                                         trovix::DeviceKey::generate(), "bench",
                                         std::make_shared<QuietLog>());
        const auto began = std::chrono::steady_clock::now();
        double totalSeconds = 0;
        long hashed = 0;
        int count = 0;
        do {
            for (std::size_t index = 0; index < files.size(); ++index) {
                // Not in the page cache, as a segment written minutes ago under memory pressure.
                std::ofstream("/proc/sys/vm/drop_caches") << "1";
                const auto start = std::chrono::steady_clock::now();
                evidence.segmentRegistered(trovix::Record{
                    files[index], trovix::Date{820605080.0 + static_cast<double>(index) * 300},
                    300});
                evidence.waitUntilDone();
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                totalSeconds += seconds;
                hashed += mib;
                ++count;
                std::printf("segment %d: %ld MiB hashed and chained in %.2f s, %.0f MiB/s\n", count,
                            mib, seconds, static_cast<double>(mib) / seconds);
                std::fflush(stdout);
            }
        } while (std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() <
                 keepHashing);
        std::printf(
            "hash throughput: %.0f MiB/s, %d segments of %ld MiB (nice 19, lowest best-effort "
            "I/O, 1 MiB buffer)\n",
            static_cast<double>(hashed) / totalSeconds, count, mib);
        const auto chain = trovix::SegmentHashChain::read(evidence.journal());
        std::printf("chain: %zu entries, %s\n", chain.entries.size(),
                    chain.intact() ? "intact" : chain.problem.c_str());
    }
    std::printf("peak resident memory while hashing: %ld KiB before, %ld KiB after (+%ld KiB)\n",
                before, peakResidentKiB(), peakResidentKiB() - before);
    for (const auto& file : files) {
        std::filesystem::remove(file);
    }
    if (ownFolder) {
        std::filesystem::remove_all(folder);
    }
    return 0;
}
