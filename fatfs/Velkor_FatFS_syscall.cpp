// OS hooks of the FAT module over the kernel's own services (native images).
//
// One volume mutex per volume, created once as an unnamed kernel mutex and
// kept for every later mount: kernel objects are never deleted. The mutex
// is recursive, so a task may nest file-system calls; the lock waits at most
// 1000 ticks (5 s at the 5 ms tick).

#include "ff.h"

#include "Velkor.h"

namespace {
constexpr int32_t kGrantTicks = 1000;
SemaDesc* g_Parking[_VOLUMES];
int32_t g_IsInitPark;
} // namespace

extern "C" int ff_cre_syncobj(BYTE vol, _SYNC_t* sobj) {
    if (vol >= _VOLUMES) return 0;
    if (g_IsInitPark == 0) {
        MTXlock(G_OSmutex, -1);
        if (g_IsInitPark == 0) {
            for (SemaDesc*& slot : g_Parking) slot = nullptr;
            g_IsInitPark = 1;
        }
        MTXunlock(G_OSmutex);
    }
    if (g_Parking[vol] == nullptr) g_Parking[vol] = SEM__open(G_OSnoName, 1);
    *sobj = g_Parking[vol];
    return g_Parking[vol] != nullptr;
}

// The mutex stays parked; a volume still in use cannot be dropped.
extern "C" int ff_del_syncobj(_SYNC_t sobj) { return static_cast<SemaDesc*>(sobj)->Value == 1; }

extern "C" int ff_req_grant(_SYNC_t sobj) { return MTXlock(static_cast<SemaDesc*>(sobj), kGrantTicks) == 0; }

extern "C" void ff_rel_grant(_SYNC_t sobj) { MTXunlock(static_cast<SemaDesc*>(sobj)); }
