#include "Platform/Memory/ResidentMemory.h"

#include <malloc.h>

namespace trovix {

namespace {
constexpr int kMmapThreshold = 512 * 1024;
}

void keepResidentMemoryFlat() {
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    // Fixing one threshold also freezes glibc's trim threshold at its 128 KiB default, so a
    // block of a few hundred KiB freed at the top of a heap went back to the kernel at once and
    // came back as fresh pages with the next one: 3.6 page faults a frame when an MJPEG camera's
    // compressed frames (about 200 KiB each) are read. Twice the mmap threshold is the ratio
    // glibc's own adjustment keeps.
    mallopt(M_TRIM_THRESHOLD, 2 * kMmapThreshold);
}

}  // namespace trovix
