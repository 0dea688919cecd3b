#include "Platform/Memory/ResidentMemory.h"

#include <malloc.h>

namespace trovix {

void keepResidentMemoryFlat() {
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);
}

}  // namespace trovix
