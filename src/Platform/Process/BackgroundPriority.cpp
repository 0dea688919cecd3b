#include "Platform/Process/BackgroundPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace trovix {

void lowerThisThreadToBackground() {
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, thread, 19);
    constexpr int kWhoProcess = 1;
    constexpr int kBestEffortClass = 2;
    constexpr int kLowestLevel = 7;
    constexpr int kClassShift = 13;
    syscall(SYS_ioprio_set, kWhoProcess, static_cast<int>(thread),
            (kBestEffortClass << kClassShift) | kLowestLevel);
}

}  // namespace trovix
