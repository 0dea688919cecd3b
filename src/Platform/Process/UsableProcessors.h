#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace trovix {

// How many processors this process may keep busy at once: the CPUs of its affinity mask
// (`taskset`, a service's CPUAffinity=), lowered to its control group's CPU quota
// (`cpu.max`, a service's CPUQuota=, a container's CPU limit) wherever one is set on the way
// to the hierarchy's root. The machine's own count (`std::thread::hardware_concurrency`)
// ignores both.
class UsableProcessors {
public:
    // Read now; at least 1.
    static unsigned count();

    // The same from given files: a process allowed `affinityCpus` CPUs whose cgroup
    // membership is listed in `membership` (/proc/self/cgroup) below the cgroup v2 hierarchy
    // mounted at `hierarchy` (/sys/fs/cgroup). Files that are missing or unreadable set no
    // limit.
    static unsigned count(unsigned affinityCpus, const std::filesystem::path& membership,
                          const std::filesystem::path& hierarchy);

    // A `cpu.max` line ("QUOTA PERIOD", both in microseconds) as whole processors, rounded up;
    // nothing for "max" (no quota) or a line that is not one.
    static std::optional<unsigned> processorsOfQuota(std::string_view cpuMax);
};

}  // namespace trovix
