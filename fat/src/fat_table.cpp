// The file allocation table: reading and writing entries, allocating and
// freeing cluster chains, counting free clusters.
//
// FAT sectors pass through the volume window, so consecutive entries of one
// sector cost one read and (when changed) one write per sector, not one per
// cluster. Every search and walk is bounded by the number of clusters.
#include "fat_internal.h"

namespace fat {
namespace {

void noteFreed(FATFS* fs) {
    if (fs->free_clust < fs->n_fatent - 2) fs->free_clust++;
    fs->fsi_flag |= 1;
}

void noteAllocated(FATFS* fs) {
    if (fs->free_clust <= fs->n_fatent - 2 && fs->free_clust != 0) fs->free_clust--;
    fs->fsi_flag |= 1;
}

}  // namespace

u32 clusterSector(const FATFS* fs, u32 clst) {
    if (!isCluster(fs, clst)) return 0;
    return u32(fs->database + (clst - 2) * u32(fs->csize));
}

u32 getFat(FATFS* fs, u32 clst) {
    if (!isCluster(fs, clst)) return kClusterBroken;
    switch (fs->fs_type) {
    case FS_FAT12: {
        u32 bc = clst + clst / 2;
        if (moveWindow(fs, u32(fs->fatbase + bc / kSectorSize)) != FR_OK) return kClusterDiskError;
        u32 w = fs->win[bc % kSectorSize];
        bc++;
        if (moveWindow(fs, u32(fs->fatbase + bc / kSectorSize)) != FR_OK) return kClusterDiskError;
        w |= u32(fs->win[bc % kSectorSize]) << 8;
        return (clst & 1) ? w >> 4 : w & 0xFFF;
    }
    case FS_FAT16:
        if (moveWindow(fs, u32(fs->fatbase + clst / (kSectorSize / 2))) != FR_OK) return kClusterDiskError;
        return ld16(fs->win + clst % (kSectorSize / 2) * 2);
    case FS_FAT32:
        if (moveWindow(fs, u32(fs->fatbase + clst / (kSectorSize / 4))) != FR_OK) return kClusterDiskError;
        return ld32(fs->win + clst % (kSectorSize / 4) * 4) & 0x0FFFFFFFu;
    default:
        return kClusterBroken;
    }
}

FRESULT putFat(FATFS* fs, u32 clst, u32 val) {
    if (!isCluster(fs, clst)) return FR_INT_ERR;
    FRESULT r;
    switch (fs->fs_type) {
    case FS_FAT12: {
        // A 12-bit entry may straddle two sectors: each byte is written through the window.
        u32 bc = clst + clst / 2;
        if ((r = moveWindow(fs, u32(fs->fatbase + bc / kSectorSize))) != FR_OK) return r;
        BYTE* p = fs->win + bc % kSectorSize;
        *p = (clst & 1) ? BYTE((*p & 0x0F) | ((val << 4) & 0xF0)) : BYTE(val);
        fs->wflag = 1;
        bc++;
        if ((r = moveWindow(fs, u32(fs->fatbase + bc / kSectorSize))) != FR_OK) return r;
        p = fs->win + bc % kSectorSize;
        *p = (clst & 1) ? BYTE(val >> 4) : BYTE((*p & 0xF0) | ((val >> 8) & 0x0F));
        fs->wflag = 1;
        return FR_OK;
    }
    case FS_FAT16:
        if ((r = moveWindow(fs, u32(fs->fatbase + clst / (kSectorSize / 2)))) != FR_OK) return r;
        st16(fs->win + clst % (kSectorSize / 2) * 2, val & 0xFFFF);
        fs->wflag = 1;
        return FR_OK;
    case FS_FAT32: {
        if ((r = moveWindow(fs, u32(fs->fatbase + clst / (kSectorSize / 4)))) != FR_OK) return r;
        BYTE* p = fs->win + clst % (kSectorSize / 4) * 4;
        // The top four bits are reserved and keep their value.
        st32(p, (val & 0x0FFFFFFFu) | (ld32(p) & 0xF0000000u));
        fs->wflag = 1;
        return FR_OK;
    }
    default:
        return FR_INT_ERR;
    }
}

u32 nextCluster(FATFS* fs, u32 clst) {
    const u32 nxt = getFat(fs, clst);
    if (nxt == kClusterDiskError) return nxt;
    if (nxt < 2) return kClusterBroken;                    // a free or reserved entry inside a chain
    if (nxt >= fs->n_fatent) return isEndOfChain(fs, nxt) ? kChainEnd : kClusterBroken;
    // A link into a cluster whose own entry is free is the end of the chain:
    // a torn FAT sector keeps an allocation's link and loses the end mark of
    // the cluster it leads to. That cluster is free space, not this chain's
    // (fsck.fat ends the chain before it too), so nothing is read from it or
    // written into it on the chain's behalf.
    const u32 own = getFat(fs, nxt);
    if (own == kClusterDiskError) return own;
    return own == 0 ? kChainEnd : nxt;
}

u32 freeCluster(FATFS* fs, u32 after) {
    u32 scl = after;
    if (!isCluster(fs, scl)) scl = 1;
    u32 ncl = scl;
    for (;;) {
        ncl++;
        if (ncl >= fs->n_fatent) {
            ncl = 2;
            if (ncl > scl) return 0;
        }
        const u32 cs = getFat(fs, ncl);
        if (cs == 0) return ncl;
        if (cs == kClusterDiskError || cs == kClusterBroken) return cs;
        if (ncl == scl) return 0;                          // went round once: the volume is full
    }
}

u32 takeCluster(FATFS* fs, u32 clst, u32 ncl) {
    // The new cluster's end mark first: a cut between two FAT sectors then
    // leaves a lost cluster, not a link into a free one (within one sector a
    // torn write still can: docs/fat.md).
    if (putFat(fs, ncl, kEndOfChainMark) != FR_OK || (clst != 0 && putFat(fs, clst, ncl) != FR_OK)) {
        // Not linked: both entries go back to what they were, as far as the
        // window still holds them (a failed write leaves it in place).
        putFat(fs, ncl, 0);
        if (clst != 0) putFat(fs, clst, kEndOfChainMark);
        return kClusterDiskError;
    }
    fs->last_clust = ncl;
    noteAllocated(fs);
    return ncl;
}

u32 createChain(FATFS* fs, u32 clst) {
    const u32 ncl = freeCluster(fs, clst != 0 ? clst : u32(fs->last_clust));
    return isCluster(fs, ncl) ? takeCluster(fs, clst, ncl) : ncl;
}

FRESULT removeChain(FATFS* fs, u32 clst) {
    if (!isCluster(fs, clst)) return FR_INT_ERR;
    for (u32 n = 0; isCluster(fs, clst); n++) {
        if (n >= fs->n_fatent) return FR_INT_ERR;          // cannot happen: freed entries end a loop
        const u32 nxt = getFat(fs, clst);
        if (nxt == 0) break;                               // already free: the chain was cut short
        if (nxt == kClusterBroken) return FR_INT_ERR;
        if (nxt == kClusterDiskError) return FR_DISK_ERR;
        const FRESULT r = putFat(fs, clst, 0);
        if (r != FR_OK) return r;
        noteFreed(fs);
        clst = nxt;
    }
    return FR_OK;
}

FRESULT trimChain(FATFS* fs, u32 clst, u32 keep) {
    if (keep == 0) return removeChain(fs, clst);
    for (u32 n = 1;; n++) {
        const u32 nxt = getFat(fs, clst);
        if (nxt == kClusterDiskError) return FR_DISK_ERR;
        if (!isCluster(fs, nxt)) return isEndOfChain(fs, nxt) ? FR_OK : FR_INT_ERR;   // no longer than kept
        if (n == keep) {
            const FRESULT r = putFat(fs, clst, kEndOfChainMark);
            return r != FR_OK ? r : removeChain(fs, nxt);
        }
        if (n >= fs->n_fatent) return FR_INT_ERR;           // cannot happen: keep counts the file's clusters
        clst = nxt;
    }
}

FRESULT countFree(FATFS* fs, u32* nfree) {
    u32 n = 0;
    if (fs->fs_type == FS_FAT12) {
        for (u32 c = 2; c < fs->n_fatent; c++) {
            const u32 v = getFat(fs, c);
            if (v == kClusterDiskError) return FR_DISK_ERR;
            if (v == kClusterBroken) return FR_INT_ERR;
            if (v == 0) n++;
        }
    } else {
        const u32 width = fs->fs_type == FS_FAT16 ? 2 : 4;
        const u32 perSector = kSectorSize / width;
        u32 sect = u32(fs->fatbase);
        for (u32 c = 0; c < fs->n_fatent; sect++) {
            const FRESULT r = moveWindow(fs, sect);
            if (r != FR_OK) return r;
            for (u32 i = 0; i < perSector && c < fs->n_fatent; i++, c++) {
                if (c < 2) continue;
                const u32 v = width == 2 ? ld16(fs->win + i * 2) : ld32(fs->win + i * 4) & 0x0FFFFFFFu;
                if (v == 0) n++;
            }
        }
    }
    *nfree = n;
    return FR_OK;
}

}  // namespace fat
