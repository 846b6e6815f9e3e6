// Changing the name space: make, remove and rename objects, change their
// attributes; and the free-space query.
#include "fat_internal.h"

namespace fat {
namespace {

// True when directory `dcl` is `start` or one of its ancestors, i.e. moving
// `dcl` under `start` would make it its own descendant.
FRESULT isAncestor(FATFS* fs, u32 dcl, u32 start, bool* result) {
    DIR dj{};
    dj.fs = fs;
    u32 cl = start;
    *result = false;
    for (u32 depth = 0; cl != 0; depth++) {
        if (cl == dcl) {
            *result = true;
            return FR_OK;
        }
        if (depth >= fs->n_fatent) return FR_INT_ERR;
        dj.sclust = cl;
        FRESULT r = dirSeek(&dj, 1);
        if (r == FR_OK) r = moveWindow(fs, u32(dj.sect));
        if (r != FR_OK) return r;
        if (std::memcmp(dj.dir, "..         ", 11) != 0) return FR_INT_ERR;
        cl = dirCluster(fs, dj.dir);
    }
    return FR_OK;
}

// Sets up a directory cursor with a name buffer on an opened volume and
// resolves `path` for a call that changes the volume.
struct Target {
    DIR dj{};
    NameBuffer nb;
};

FRESULT resolve(Session& s, Target& t, const TCHAR*& path) {
    FRESULT r = openVolume(s, &path, true);
    if (r != FR_OK) return r;
    t.dj.fs = s.fs();
    if ((r = t.nb.attach(t.dj)) != FR_OK) return r;
    return followPath(&t.dj, path);
}

}  // namespace
}  // namespace fat

using namespace fat;

extern "C" FRESULT f_mkdir(const TCHAR* path) {
    Session s;
    Target t;
    FRESULT r = resolve(s, t, path);
    DIR& dj = t.dj;
    if (r == FR_OK) return FR_EXIST;
    if (r == FR_NO_FILE && (dj.fn[11] & kNameDot)) return FR_INVALID_NAME;
    if (r != FR_NO_FILE) return r;
    FATFS* fs = s.fs();
    const u32 tm = u32(get_fattime());
    const u32 dcl = createChain(fs, 0);
    if (dcl == 0) return FR_DENIED;                   // no room for the new table
    if (dcl == kClusterBroken) return FR_INT_ERR;
    if (dcl == kClusterDiskError) return FR_DISK_ERR;
    r = syncWindow(fs);
    u32 dsc = clusterSector(fs, dcl);
    if (r == FR_OK && !dsc) r = FR_INT_ERR;
    if (r == FR_OK) {
        // The new table: "." and ".." in its first sector, the rest of the cluster empty.
        BYTE* d = fs->win;
        std::memset(d, 0, kSectorSize);
        std::memset(d + ent::Name, ' ', 11);
        d[0] = '.';
        d[ent::Attr] = AM_DIR;
        st32(d + ent::CrtTime, tm);
        st32(d + ent::WrtTime, tm);
        st16(d + ent::LstAccDate, tm >> 16);
        setEntryCluster(d, dcl);
        std::memcpy(d + kEntrySize, d, kEntrySize);
        d[kEntrySize + 1] = '.';
        setEntryCluster(d + kEntrySize, u32(dj.sclust));   // 0 for the root, also on FAT32
        for (u32 n = fs->csize; n; n--) {
            fs->winsect = dsc++;
            fs->wflag = 1;
            r = syncWindow(fs);
            if (r != FR_OK) {
                fs->winsect = kNoSector;
                break;
            }
            std::memset(d, 0, kSectorSize);
        }
    }
    if (r == FR_OK) r = dirRegister(&dj);
    if (r != FR_OK) {
        removeChain(fs, dcl);
        return r;
    }
    BYTE* e = dj.dir;
    e[ent::Attr] = AM_DIR;
    st32(e + ent::CrtTime, tm);
    st32(e + ent::WrtTime, tm);
    st16(e + ent::LstAccDate, tm >> 16);
    setEntryCluster(e, dcl);
    fs->wflag = 1;
    return syncVolume(fs);
}

extern "C" FRESULT f_unlink(const TCHAR* path) {
    Session s;
    Target t;
    FRESULT r = resolve(s, t, path);
    DIR& dj = t.dj;
    if (r != FR_OK) return r;
    if (dj.fn[11] & kNameDot) return FR_INVALID_NAME;   // "." and ".." cannot go
    if (!dj.dir) return FR_INVALID_NAME;                // nor the starting directory
    FATFS* fs = s.fs();
    r = lockCheck(fs, u32(dj.sclust), dj.index, Access::remove);
    if (r != FR_OK) return r;
    const BYTE attr = dj.dir[ent::Attr];
    if (attr & AM_RDO) return FR_DENIED;
    const u32 dclst = entryCluster(fs, dj.dir);
    if (attr & AM_DIR) {
        if (!isCluster(fs, dclst)) return FR_INT_ERR;
        r = lockCheck(fs, dclst, 0, Access::remove);     // an open directory object
        if (r != FR_OK) return r;
        if (dclst == fs->cdir) return FR_DENIED;
        DIR sdj = dj;
        sdj.sclust = dclst;
        r = dirSeek(&sdj, 2);                              // past "." and ".."
        if (r != FR_OK) return r;
        r = dirRead(&sdj);
        if (r == FR_OK) return FR_DENIED;                  // not empty
        if (r != FR_NO_FILE) return r;
    } else if (dclst != 0 && !isCluster(fs, dclst)) {
        return FR_INT_ERR;                                 // leave a broken entry as it is
    }
    r = dirRemove(&dj);
    if (r == FR_OK && dclst) r = removeChain(fs, dclst);
    if (r == FR_OK) r = syncVolume(fs);
    return r;
}

extern "C" FRESULT f_rename(const TCHAR* path_old, const TCHAR* path_new) {
    Session s;
    Target t;
    FRESULT r = resolve(s, t, path_old);
    DIR& djo = t.dj;
    if (r != FR_OK) return r;
    if (djo.fn[11] & kNameDot) return FR_INVALID_NAME;
    if (!djo.dir) return FR_NO_FILE;
    FATFS* fs = s.fs();
    r = lockCheck(fs, u32(djo.sclust), djo.index, Access::remove);
    if (r != FR_OK) return r;
    BYTE info[kEntrySize];
    std::memcpy(info, djo.dir, kEntrySize);               // all but the name moves to the new entry
    const bool isDir = info[ent::Attr] & AM_DIR;
    const u32 dcl = entryCluster(fs, info);
    if (isDir) {
        r = lockCheck(fs, dcl, 0, Access::remove);
        if (r != FR_OK) return r;
    }
    if (driveOf(&path_new) < 0) return FR_INVALID_DRIVE;   // the drive of the new name is ignored
    DIR djn = djo;
    r = followPath(&djn, path_new);
    if (r == FR_OK) return FR_EXIST;
    if (r != FR_NO_FILE) return r;
    if (isDir && djn.sclust != djo.sclust) {
        bool loop = false;
        r = isAncestor(fs, dcl, u32(djn.sclust), &loop);
        if (r != FR_OK) return r;
        if (loop) return FR_DENIED;                         // into itself or its own sub-directory
    }
    r = dirRegister(&djn);
    if (r != FR_OK) return r;
    BYTE* e = djn.dir;
    std::memcpy(e + ent::CrtTimeTenth, info + ent::CrtTimeTenth, kEntrySize - ent::CrtTimeTenth);
    e[ent::Attr] = info[ent::Attr] | AM_ARC;
    fs->wflag = 1;
    if (isDir && djn.sclust != djo.sclust) {
        // A directory under a new parent: its ".." follows.
        const u32 dsect = clusterSector(fs, dcl);
        if (!dsect) return FR_INT_ERR;
        r = moveWindow(fs, dsect);
        if (r != FR_OK) return r;
        BYTE* dotdot = fs->win + kEntrySize;
        if (dotdot[0] == '.' && dotdot[1] == '.') {
            setEntryCluster(dotdot, u32(djn.sclust));
            fs->wflag = 1;
        }
    }
    r = dirRemove(&djo);
    if (r == FR_OK) r = syncVolume(fs);
    return r;
}

extern "C" FRESULT f_chmod(const TCHAR* path, BYTE value, BYTE mask) {
    Session s;
    Target t;
    FRESULT r = resolve(s, t, path);
    if (r != FR_OK) return r;
    if ((t.dj.fn[11] & kNameDot) || !t.dj.dir) return FR_INVALID_NAME;
    mask &= AM_RDO | AM_HID | AM_SYS | AM_ARC;
    BYTE* e = t.dj.dir;
    e[ent::Attr] = BYTE((value & mask) | (e[ent::Attr] & ~mask));
    s.fs()->wflag = 1;
    return syncVolume(s.fs());
}

extern "C" FRESULT f_getfree(const TCHAR* path, DWORD* nclst, FATFS** fatfs) {
    Session s;
    FRESULT r = openVolume(s, &path, false);
    if (r != FR_OK) return r;
    FATFS* fs = s.fs();
    if (fatfs) *fatfs = fs;
    if (fs->free_clust > fs->n_fatent - 2) {
        u32 n;
        r = countFree(fs, &n);
        if (r != FR_OK) return r;
        fs->free_clust = n;
        fs->fsi_flag |= 1;
    }
    if (nclst) *nclst = fs->free_clust;
    return FR_OK;
}
