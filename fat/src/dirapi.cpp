// Directory calls: open, read and close a directory, file status, the
// current directory.
#include "fat_internal.h"

namespace fat {
namespace {

// Rejects a null cursor here, before its fields are read, then lets validateObject judge its
// volume and id under the session.
FRESULT validateDir(Session& s, DIR* dp) {
    if (!dp) return FR_INVALID_OBJECT;
    return validateObject(s, dp->fs, dp->id);
}

// Finds, in the parent of directory `child`, the entry that names it; the
// cursor is left on that entry. `parent` receives the parent's cluster.
FRESULT findInParent(DIR* dj, u32 child, u32* parent) {
    // The child's entry 1 must be "..", which gives the parent's cluster; dirCluster reads a FAT32
    // root cluster as 0, so the parent is then addressed as the root table. The parent is then
    // scanned for a non-dot directory entry whose stored cluster equals `child`.
    dj->sclust = child;
    FRESULT r = dirSeek(dj, 1);                    // ".." is the second entry
    if (r != FR_OK) return r;
    r = moveWindow(dj->fs, u32(dj->sect));
    if (r != FR_OK) return r;
    if (std::memcmp(dj->dir, "..         ", 11) != 0) return FR_INT_ERR;
    *parent = dirCluster(dj->fs, dj->dir);
    dj->sclust = *parent;
    r = dirSeek(dj, 0);
    while (r == FR_OK) {
        r = dirRead(dj);
        if (r != FR_OK) break;
        if (!isDotEntry(dj->dir) && (dj->dir[ent::Attr] & AM_DIR) && entryCluster(dj->fs, dj->dir) == child) break;
        r = dirNext(dj, false);
    }
    return r == FR_NO_FILE ? FR_INT_ERR : r;     // a directory missing from its parent
}

}  // namespace
}  // namespace fat

using namespace fat;

extern "C" FRESULT f_opendir(DIR* dp, const TCHAR* path) {
    if (!dp) return FR_INVALID_OBJECT;
    Session s;
    FRESULT r = openVolume(s, &path, false);
    if (r == FR_OK) {
        FATFS* fs = s.fs();
        dp->fs = fs;
        dp->lockid = 0;
        NameBuffer nb;
        r = nb.attach(*dp);
        if (r == FR_OK) r = followPath(dp, path);
        // A null dir means the path named the starting directory, so the cluster followPath left
        // in sclust stays; otherwise the entry must be a directory.
        if (r == FR_OK && dp->dir) {
            if (dp->dir[ent::Attr] & AM_DIR) dp->sclust = dirCluster(fs, dp->dir);
            else r = FR_NO_PATH;
        }
        if (r == FR_OK) {
            // The id is set before the first seek so the cursor carries the volume's id.
            dp->id = fs->id;
            r = dirSeek(dp, 0);
        }
        // Only a subdirectory takes a lock-table entry; the root, cluster 0, opens without one.
        if (r == FR_OK && dp->sclust) {
            dp->lockid = lockAcquire(fs, u32(dp->sclust), 0, Access::read);
            if (!dp->lockid) r = FR_TOO_MANY_OPEN_FILES;
        }
        if (r == FR_NO_FILE) r = FR_NO_PATH;
    }
    if (r != FR_OK) dp->fs = nullptr;
    return r;
}

extern "C" FRESULT f_closedir(DIR* dp) {
    Session s;
    FRESULT r = validateDir(s, dp);
    if (r != FR_OK) return r;
    // The cursor stays open if releasing its lock fails.
    if (dp->lockid) r = lockRelease(dp->lockid);
    if (r == FR_OK) dp->fs = nullptr;
    return r;
}

extern "C" FRESULT f_readdir(DIR* dp, FILINFO* fno) {
    Session s;
    FRESULT r = validateDir(s, dp);
    if (r != FR_OK) return r;
    if (!fno) return dirSeek(dp, 0);               // rewind
    NameBuffer nb;
    if ((r = nb.attach(*dp)) != FR_OK) return r;
    r = dirRead(dp);
    if (r == FR_NO_FILE) {                         // end of the table: an empty name
        dp->sect = 0;
        r = FR_OK;
    }
    if (r != FR_OK) return r;
    getFileInfo(dp, fno);
    // The cursor moves on only after getFileInfo has read the current entry; running off the table
    // clears sect, so the next call returns an empty name.
    r = dirNext(dp, false);
    if (r == FR_NO_FILE) {
        dp->sect = 0;
        r = FR_OK;
    }
    return r;
}

extern "C" FRESULT f_stat(const TCHAR* path, FILINFO* fno) {
    Session s;
    FRESULT r = openVolume(s, &path, false);
    if (r != FR_OK) return r;
    DIR dj{};
    dj.fs = s.fs();
    NameBuffer nb;
    if ((r = nb.attach(dj)) != FR_OK) return r;
    r = followPath(&dj, path);
    if (r != FR_OK) return r;
    if (!dj.dir) return FR_INVALID_NAME;           // the starting directory itself
    // A null fno just checks that the path exists.
    if (fno) getFileInfo(&dj, fno);
    return FR_OK;
}

extern "C" FRESULT f_chdir(const TCHAR* path) {
    Session s;
    FRESULT r = openVolume(s, &path, false);
    if (r != FR_OK) return r;
    FATFS* fs = s.fs();
    DIR dj{};
    dj.fs = fs;
    NameBuffer nb;
    if ((r = nb.attach(dj)) != FR_OK) return r;
    r = followPath(&dj, path);
    if (r == FR_OK) {
        // cdir is kept per volume; dirCluster stores a FAT32 root as 0, which f_getcwd takes as
        // the root.
        if (!dj.dir) fs->cdir = dj.sclust;
        else if (dj.dir[ent::Attr] & AM_DIR) fs->cdir = dirCluster(fs, dj.dir);
        else r = FR_NO_PATH;
    }
    return r == FR_NO_FILE ? FR_NO_PATH : r;
}

extern "C" FRESULT f_getcwd(TCHAR* buff, UINT len) {
    if (!buff) return FR_INVALID_PARAMETER;
    // Callers see an empty string on the early error returns.
    if (len) *buff = 0;
    const TCHAR* path = "";
    Session s;
    FRESULT r = openVolume(s, &path, false);
    if (r != FR_OK) return r;
    if (len < 2) return FR_NOT_ENOUGH_CORE;        // not even room for "/"
    FATFS* fs = s.fs();
    DIR dj{};
    dj.fs = fs;
    NameBuffer nb;
    if ((r = nb.attach(dj)) != FR_OK) return r;
    // Names are stacked from the end of the buffer, walking up through "..".
    UINT i = len;
    u32 cl = u32(fs->cdir);
    for (u32 depth = 0; cl != 0 && r == FR_OK; depth++) {
        // Each level is a distinct cluster, so more levels than FAT entries can only come from a
        // loop.
        if (depth >= fs->n_fatent) {               // ".." entries that go round in a circle
            r = FR_INT_ERR;
            break;
        }
        u32 parent;
        r = findInParent(&dj, cl, &parent);
        if (r != FR_OK) break;
        FILINFO fno{};
        // The long name is written at the front of buff with room i, so it cannot reach the names
        // already stacked at buff + i; when it is empty (none, or no room), the short name is
        // used.
        fno.lfname = buff;
        fno.lfsize = i;
        getFileInfo(&dj, &fno);
        const TCHAR* name = *buff ? buff : fno.fname;
        const UINT n = UINT(std::strlen(name));
        // The check leaves at least two bytes before the stack, for the next long name and the
        // final terminator. With len 10 and "ab": i 10 becomes 8, '/' goes at 7, so i is 7; the
        // result is "/ab".
        if (i < n + 3) {
            r = FR_NOT_ENOUGH_CORE;
            break;
        }
        std::memmove(buff + i - n, name, n);
        i -= n;
        buff[--i] = '/';
        cl = parent;
    }
    if (r != FR_OK) {
        *buff = 0;
        return r;
    }
    // i never moved, so cdir is the root.
    if (i == len) {
        buff[0] = '/';
        buff[1] = 0;
    } else {
        std::memmove(buff, buff + i, len - i);
        buff[len - i] = 0;
    }
    return FR_OK;
}
