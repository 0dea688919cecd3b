#include "Platform/Process/UsableProcessors.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <thread>

namespace trovix {
namespace {

std::optional<std::string> firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    return line;
}

// The process's cgroup v2 path ("0::/system.slice/trovix-record.service"), relative to the
// hierarchy's root; nothing where it has none (cgroup v1 only).
std::optional<std::filesystem::path> unifiedGroup(const std::filesystem::path& membership) {
    std::ifstream in(membership);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("0::/")) {
            // Above the root of its cgroup namespace (a path with ".."): the hierarchy
            // mounted here is that namespace's, and its root is the nearest level known.
            auto group = std::filesystem::path(line.substr(4)).lexically_normal();
            if (group.string().starts_with("..")) {
                group.clear();
            }
            return group.relative_path();
        }
    }
    return std::nullopt;
}

unsigned affinityCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    return std::thread::hardware_concurrency();
}

}  // namespace

std::optional<unsigned> UsableProcessors::processorsOfQuota(std::string_view cpuMax) {
    const auto space = cpuMax.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    const auto parse = [](std::string_view text, unsigned long long& value) {
        const auto end = text.data() + text.size();
        const auto [at, error] = std::from_chars(text.data(), end, value);
        return error == std::errc() && at == end;
    };
    unsigned long long quota = 0;
    unsigned long long period = 0;
    std::string_view periodText = cpuMax.substr(space + 1);
    while (!periodText.empty() && (periodText.back() == '\n' || periodText.back() == ' ')) {
        periodText.remove_suffix(1);
    }
    if (!parse(cpuMax.substr(0, space), quota) || !parse(periodText, period) || quota == 0 ||
        period == 0) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::min<unsigned long long>((quota + period - 1) / period, 4096));
}

unsigned UsableProcessors::count(unsigned affinity, const std::filesystem::path& membership,
                                 const std::filesystem::path& hierarchy) {
    unsigned usable = std::max(1u, affinity);
    const auto group = unifiedGroup(membership);
    if (!group) {
        return usable;
    }
    // A quota anywhere above the process limits it too (a container inside a limited slice).
    std::filesystem::path level = *group;
    while (true) {
        if (const auto line = firstLine(hierarchy / level / "cpu.max")) {
            if (const auto quota = processorsOfQuota(*line)) {
                usable = std::min(usable, std::max(1u, *quota));
            }
        }
        if (level.empty() || level == level.parent_path()) {
            break;
        }
        level = level.parent_path();
    }
    return usable;
}

unsigned UsableProcessors::count() {
    return count(affinityCpus(), "/proc/self/cgroup", "/sys/fs/cgroup");
}

}  // namespace trovix
