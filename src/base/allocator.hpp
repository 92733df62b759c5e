// The allocator's settings the program runs with, set once before any thread starts: by the program's main, and by
// the benchmarks that measure the program's memory, so that both keep the same.
#pragma once

#include <malloc.h>

namespace base {

inline void useProgramAllocator() {
  // At most two malloc arenas. With the allocator's default (eight for each core) every worker, scanner and decoder
  // thread gets an arena of its own and keeps what it freed there: a first start that scans 100,000 files settled
  // at 379 MB resident (224 MB anonymous) and peaked at 1,043 MB; with two arenas it settled at 216 MB (61 MB
  // anonymous), with the scan as fast. Handing the free pages back (malloc_trim) whenever the worker pool fell idle
  // after large work settled at 290 to 346 MB alone and changed nothing beside two arenas. Short-lived decode
  // players (one for each track the equalizer's live views follow) bring threads of their own too: 200 track
  // changes grew by 35 to 74 MB with the default, and by −8 to 3 MB with two arenas.
  mallopt(M_ARENA_MAX, 2);
  // Blocks of 4 MiB and more are mapped apart and handed back when freed. By default the allocator raises that
  // threshold to the largest block freed so far, so that later blocks of its size come from the arenas and stay
  // there once freed: every libmpv player takes one 10 MiB block as it opens a file, and with short-lived players
  // (a conversion for a speaker, a decode for the visualizer, a loudness scan) each arena came to keep one. 20 casts
  // that each converted a track grew the resident memory by 12 to 15 MB; with the threshold fixed, by 2 to 4 MB. A
  // fixed threshold leaves the trim threshold where it is: it is set to twice this one, as the allocator would.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

}  // namespace base
