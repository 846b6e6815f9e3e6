// The open-object lock table: an open file or directory cannot be removed or
// renamed, a file open for writing cannot be opened again, and an open file
// cannot be opened again for writing. At most _FS_LOCK objects are open.
//
// An object is named by the place of its directory entry: the start cluster
// of the table holding it and its index there. An open directory is also
// entered under its own start cluster and index 0 (its "." entry, which no
// file can occupy), so removing or renaming it can check both.
#include "fat_internal.h"

namespace fat {
namespace {

struct LockEntry {
    const FATFS* fs;    // null: free
    u32 clu;
    UINT idx;
    UINT ctr;           // readers, or kWriter
};

inline constexpr UINT kWriter = 0x100;
LockEntry g_Locks[_FS_LOCK];

int findLock(const FATFS* fs, u32 clu, UINT idx) {
    for (int i = 0; i < _FS_LOCK; i++) {
        const LockEntry& e = g_Locks[i];
        if (e.fs == fs && e.clu == clu && e.idx == idx) return i;
    }
    return -1;
}

}  // namespace

bool lockHasRoom() {
    for (const LockEntry& e : g_Locks) {
        if (!e.fs) return true;
    }
    return false;
}

FRESULT lockCheck(const FATFS* fs, u32 clu, UINT idx, Access acc) {
    const int i = findLock(fs, clu, idx);
    if (i < 0) return (lockHasRoom() || acc == Access::remove) ? FR_OK : FR_TOO_MANY_OPEN_FILES;
    return (acc != Access::read || g_Locks[i].ctr == kWriter) ? FR_LOCKED : FR_OK;
}

UINT lockAcquire(FATFS* fs, u32 clu, UINT idx, Access acc) {
    int i = findLock(fs, clu, idx);
    if (i < 0) {
        for (i = 0; i < _FS_LOCK && g_Locks[i].fs; i++) {
        }
        if (i == _FS_LOCK) return 0;
        g_Locks[i] = LockEntry{fs, clu, idx, 0};
    }
    LockEntry& e = g_Locks[i];
    if (acc != Access::read && e.ctr) return 0;
    if (e.ctr == kWriter) return 0;
    e.ctr = acc != Access::read ? kWriter : e.ctr + 1;
    return UINT(i) + 1;
}

FRESULT lockRelease(UINT id) {
    if (id == 0 || id > _FS_LOCK) return FR_INT_ERR;
    LockEntry& e = g_Locks[id - 1];
    if (!e.fs) return FR_INT_ERR;
    UINT n = e.ctr == kWriter ? 0 : e.ctr;
    if (n) n--;
    e.ctr = n;
    if (n == 0) e.fs = nullptr;
    return FR_OK;
}

void lockClearVolume(const FATFS* fs) {
    for (LockEntry& e : g_Locks) {
        if (e.fs == fs) e.fs = nullptr;
    }
}

}  // namespace fat
