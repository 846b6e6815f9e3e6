// OS hooks of the FAT module over the CMSIS-RTOS layer (OS_CMSIS_RTOS images).
//
// The volume mutex "FatFSmtx1" is a static definition, created at the first
// mount and created again (reset) at every later one. The layer refuses to
// re-create a mutex that is held or waited on, so registering the volume
// again while a task uses it fails instead of resetting a held lock. The
// lock waits at most 5000 ms.

#include "ff.h"

#include "cmsis_os.h"

namespace {

constexpr uint32_t kGrantMs = 5000;

struct DefSlot {
    osMutexId id;
    osMutexDef_t* def;
};

} // namespace

osMutexDef(FatFSmtx1);

namespace {
DefSlot g_MyMutex[_VOLUMES] = {{nullptr, &os_mutex_def_FatFSmtx1}};
static_assert(_VOLUMES == 1, "one mutex definition per volume");
} // namespace

extern "C" int ff_cre_syncobj(BYTE vol, _SYNC_t* sobj) {
    if (vol >= _VOLUMES) return 0;
    DefSlot& slot = g_MyMutex[vol];
    slot.id = osMutexCreate(slot.def);
    *sobj = slot.id;
    return slot.id != nullptr;
}

extern "C" int ff_del_syncobj(_SYNC_t) { return 1; }

extern "C" int ff_req_grant(_SYNC_t sobj) { return osMutexWait(static_cast<osMutexId>(sobj), kGrantMs) == osOK; }

extern "C" void ff_rel_grant(_SYNC_t sobj) { osMutexRelease(static_cast<osMutexId>(sobj)); }
