#pragma once

namespace trovix {

// Makes the calling thread yield the processor (nice 19) and the disk (the lowest best-effort
// I/O level) to every other thread of the machine. The idle I/O class is not used: under a
// recorder that writes without pause it would never be served, and work queued behind it
// would wait forever.
void lowerThisThreadToBackground();

}  // namespace trovix
