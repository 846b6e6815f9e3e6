// The FAT module's OS hooks for the fuzz targets that run it: one volume lock
// and the long-name buffers, with counts that a target checks after each
// input (every grant given back, every buffer freed, the lock deleted).
#ifndef FUZZ_HOOKS_H
#define FUZZ_HOOKS_H

#include <cstdlib>

namespace fuzzfat {

extern int g_Held;    // grants not yet given back
extern int g_Live;    // volume locks created and not deleted
extern int g_Blocks;  // long-name buffers not yet freed

// A broken rule stops the run where libFuzzer reports it.
inline void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace fuzzfat

#endif
