// See fuzz_hooks.h.
#include "fuzz_hooks.h"

#include "ff.h"

#include <cstdlib>

namespace fuzzfat {
int g_Held = 0, g_Live = 0, g_Blocks = 0;
}  // namespace fuzzfat

using fuzzfat::check;
using fuzzfat::g_Blocks;
using fuzzfat::g_Held;
using fuzzfat::g_Live;

namespace {
// Only its address matters: it is the one lock handed out, and ff_req_grant aborts on any other.
int g_Token;
}  // namespace

extern "C" DWORD get_fattime(void) { return (DWORD(34) << 25) | (6u << 21) | (15u << 16); }
extern "C" int ff_cre_syncobj(BYTE, _SYNC_t* sobj) { *sobj = &g_Token; g_Live++; return 1; }
extern "C" int ff_del_syncobj(_SYNC_t) { g_Live--; return 1; }
// Aborts unless exactly one lock is live and no grant is held, which catches nested grants and
// grants after deletion.
extern "C" int ff_req_grant(_SYNC_t sobj) { check(sobj == &g_Token && g_Live == 1 && g_Held == 0); g_Held++; return 1; }
// Aborts unless this release brings the count back to zero, so a release without a grant is caught
// too.
extern "C" void ff_rel_grant(_SYNC_t) { check(--g_Held == 0); }
extern "C" void* ff_memalloc(UINT n) { g_Blocks++; return std::malloc(n); }
extern "C" void ff_memfree(void* p) { g_Blocks--; std::free(p); }
