#pragma once

#include <sched.h>

namespace trovix::testing {

// The calling thread's CPUs, and a set of only the first of them: what a test pins itself (or
// a process it forks) to, to see one processor counted.
struct Affinity {
    cpu_set_t own;
    cpu_set_t first;
    bool read = false;

    static Affinity ofThisThread() {
        Affinity affinity{};
        CPU_ZERO(&affinity.own);
        CPU_ZERO(&affinity.first);
        affinity.read = sched_getaffinity(0, sizeof(affinity.own), &affinity.own) == 0;
        for (int cpu = 0; affinity.read && cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &affinity.own)) {
                CPU_SET(cpu, &affinity.first);
                break;
            }
        }
        return affinity;
    }
    static bool pin(const cpu_set_t& set) { return sched_setaffinity(0, sizeof(set), &set) == 0; }
};

}  // namespace trovix::testing
