#pragma once

namespace trovix {

// Called first thing in main, before any thread starts. Every segment builds a new encoder,
// whose large buffers glibc would otherwise move from mmap to the heap (its threshold follows
// the largest block freed) and never give back: resident memory grew 10 to 20 MiB per segment
// (168 to 366 MiB in 90 s of 5-second segments at 1080p). A fixed threshold keeps it flat;
// the trim threshold is fixed with it so that blocks freed and taken again every frame stay.
void keepResidentMemoryFlat();

}  // namespace trovix
