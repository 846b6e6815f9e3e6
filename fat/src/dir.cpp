// Directory tables: walking entries, reading and finding names (with their
// long-name entries), registering and removing entries, and turning an
// entry into FILINFO.
//
// A cursor (DIR) addresses entry `index` of the table starting at cluster
// `sclust` (0: the root directory). Its entry is at `dir` once the window
// holds `sect`. Walks stop after 65536 entries, the largest table FAT
// allows, so a directory chain that loops ends in an error, not a hang.
#include "fat_internal.h"

namespace fat {
namespace {

// Zeroes every sector of a cluster that a table is about to take.
FRESULT clearCluster(FATFS* fs, u32 clst) {
    FRESULT r = syncWindow(fs);
    if (r != FR_OK) return r;
    const u32 sect = clusterSector(fs, clst);
    if (!sect) return FR_INT_ERR;
    std::memset(fs->win, 0, kSectorSize);
    for (u32 n = fs->csize; n-- > 0;) {
        fs->winsect = sect + n;
        fs->wflag = 1;
        r = syncWindow(fs);
        if (r != FR_OK) {
            fs->winsect = kNoSector;
            return r;
        }
    }
    return FR_OK;
}

// A new cluster for the table whose chain ends at `last`. It is cleared on
// the card before the FAT links it in: a table that grew into a cluster of
// old data would show that data as entries, which may point into any
// file's clusters. Its end mark reaches the card before the link too, in a
// write of its own: a FAT sector torn in the write that links it then still
// holds the mark, so the table never leads into a free cluster, which the
// next allocation could give to a file. A cut before the link leaves a
// cleared cluster, free or lost.
u32 growTable(FATFS* fs, u32 last) {
    const u32 ncl = freeCluster(fs, last);
    if (!isCluster(fs, ncl)) return ncl;
    FRESULT r = clearCluster(fs, ncl);
    if (r == FR_OK) r = putFat(fs, ncl, kEndOfChainMark);
    if (r == FR_OK) r = syncWindow(fs);
    if (r != FR_OK) {
        putFat(fs, ncl, 0);                   // as far as the window still holds it
        return r == FR_DISK_ERR ? kClusterDiskError : kClusterBroken;
    }
    return takeCluster(fs, last, ncl);
}

}  // namespace

u32 entryCluster(const FATFS* fs, const BYTE* e) {
    u32 c = ld16(e + ent::FstClusLO);
    if (fs->fs_type == FS_FAT32) c |= ld16(e + ent::FstClusHI) << 16;
    return c;
}

u32 dirCluster(const FATFS* fs, const BYTE* e) {
    const u32 c = entryCluster(fs, e);
    return (fs->fs_type == FS_FAT32 && c == fs->dirbase) ? 0 : c;
}

void setEntryCluster(BYTE* e, u32 clst) {
    st16(e + ent::FstClusLO, clst & 0xFFFF);
    st16(e + ent::FstClusHI, clst >> 16);
}

bool isDotEntry(const BYTE* e) {
    return e[0] == '.' && (e[1] == ' ' || (e[1] == '.' && e[2] == ' '));
}

FRESULT dirSeek(DIR* dp, UINT idx) {
    FATFS* fs = dp->fs;
    dp->index = WORD(idx);
    u32 clst = u32(dp->sclust);
    if (clst == 0 && fs->fs_type == FS_FAT32) clst = u32(fs->dirbase);
    u32 sect;
    if (clst == 0) {                          // FAT12/16 root: a fixed table
        if (idx >= fs->n_rootdir) return FR_INT_ERR;
        sect = u32(fs->dirbase);
    } else {
        const UINT perCluster = kEntriesPerSector * fs->csize;
        if (idx >= kMaxDirEntries) return FR_INT_ERR;
        walkStart(dp->cl_mark, dp->cl_steps, clst);
        while (idx >= perCluster) {
            clst = nextCluster(fs, clst);
            if (clst == kClusterDiskError) return FR_DISK_ERR;
            if (!isCluster(fs, clst) || walkLoops(dp->cl_mark, dp->cl_steps, clst)) return FR_INT_ERR;
            idx -= perCluster;
        }
        sect = clusterSector(fs, clst);
        if (!sect) return FR_INT_ERR;
    }
    dp->clust = clst;
    dp->sect = sect + idx / kEntriesPerSector;
    dp->dir = fs->win + (idx % kEntriesPerSector) * kEntrySize;
    return FR_OK;
}

FRESULT dirNext(DIR* dp, bool stretch) {
    FATFS* fs = dp->fs;
    const UINT i = UINT(dp->index) + 1;
    if (i >= kMaxDirEntries || dp->sect == 0) return FR_NO_FILE;
    if (i % kEntriesPerSector == 0) {
        dp->sect++;
        if (dp->clust == 0) {
            if (i >= fs->n_rootdir) return FR_NO_FILE;
        } else if ((i / kEntriesPerSector) % fs->csize == 0) {
            u32 clst = nextCluster(fs, u32(dp->clust));
            if (clst == kClusterDiskError) return FR_DISK_ERR;
            if (clst == kClusterBroken) return FR_INT_ERR;
            if (clst == kChainEnd) {
                if (!stretch) return FR_NO_FILE;
                clst = growTable(fs, u32(dp->clust));
                if (clst == 0) return FR_DENIED;
                if (clst == kClusterBroken) return FR_INT_ERR;
                if (clst == kClusterDiskError) return FR_DISK_ERR;
            } else if (walkLoops(dp->cl_mark, dp->cl_steps, clst)) {
                return FR_INT_ERR;            // the table's chain goes round in a circle
            }
            dp->clust = clst;
            dp->sect = clusterSector(fs, clst);
        }
    }
    dp->index = WORD(i);
    dp->dir = fs->win + (i % kEntriesPerSector) * kEntrySize;
    return FR_OK;
}

// Leaves the cursor on `nent` consecutive free entries ending at dp->index.
static FRESULT dirAlloc(DIR* dp, UINT nent) {
    FRESULT r = dirSeek(dp, 0);
    UINT n = 0;
    while (r == FR_OK) {
        r = moveWindow(dp->fs, u32(dp->sect));
        if (r != FR_OK) break;
        const BYTE c = dp->dir[0];
        if (c == ent::kFree || c == 0) {
            if (++n == nent) break;
        } else {
            n = 0;
        }
        r = dirNext(dp, true);
    }
    return r == FR_NO_FILE ? FR_DENIED : r;
}

FRESULT dirRead(DIR* dp) {
    FRESULT r = FR_NO_FILE;
    BYTE ord = 0xFF, sum = 0xFF;
    while (dp->sect) {
        r = moveWindow(dp->fs, u32(dp->sect));
        if (r != FR_OK) break;
        const BYTE* e = dp->dir;
        BYTE c = e[0];
        if (c == 0) {
            r = FR_NO_FILE;
            break;
        }
        const BYTE a = e[ent::Attr] & AM_MASK;
        if (c == ent::kFree) {
            ord = 0xFF;
        } else if (a == AM_LFN) {
            if (c & lfn::kLastFlag) {         // first entry of a long name (its last part)
                sum = e[lfn::Chksum];
                c &= BYTE(~lfn::kLastFlag);
                ord = c;
                dp->lfn_idx = dp->index;
            }
            ord = (c == ord && ord != 0 && sum == e[lfn::Chksum] && dp->lfn && lfnPick(dp->lfn, e)) ? BYTE(ord - 1) : 0xFF;
        } else if (a & AM_VOL) {
            ord = 0xFF;                       // the volume label is not an object
        } else {
            if (ord != 0 || sum != sfnChecksum(e)) dp->lfn_idx = 0xFFFF;
            break;
        }
        r = dirNext(dp, false);
        if (r != FR_OK) break;
    }
    if (r != FR_OK) dp->sect = 0;
    return r;
}

FRESULT dirFind(DIR* dp) {
    FRESULT r = dirSeek(dp, 0);
    if (r != FR_OK) return r;
    BYTE ord = 0xFF, sum = 0xFF;
    bool nameOk = false;
    dp->lfn_idx = 0xFFFF;
    do {
        r = moveWindow(dp->fs, u32(dp->sect));
        if (r != FR_OK) break;
        const BYTE* e = dp->dir;
        BYTE c = e[0];
        if (c == 0) {
            r = FR_NO_FILE;
            break;
        }
        const BYTE a = e[ent::Attr] & AM_MASK;
        if (c == ent::kFree || (a != AM_LFN && (a & AM_VOL))) {
            ord = 0xFF;
            dp->lfn_idx = 0xFFFF;
        } else if (a == AM_LFN) {
            if (c & lfn::kLastFlag) {
                sum = e[lfn::Chksum];
                c &= BYTE(~lfn::kLastFlag);
                ord = c;
                dp->lfn_idx = dp->index;
                nameOk = dp->lfn != nullptr;
            }
            if (c == ord && ord != 0 && sum == e[lfn::Chksum]) {
                if (nameOk) nameOk = lfnMatches(dp->lfn, e);
                ord--;
            } else {
                ord = 0xFF;
                dp->lfn_idx = 0xFFFF;
            }
        } else {
            const bool hasLfn = ord == 0 && sum == sfnChecksum(e);
            if (!hasLfn) dp->lfn_idx = 0xFFFF;
            if (hasLfn && nameOk) break;                                              // long name matched
            if (!(dp->fn[11] & kNameLossy) && std::memcmp(e, dp->fn, 11) == 0) break;  // short name matched
            ord = 0xFF;
            dp->lfn_idx = 0xFFFF;
        }
        r = dirNext(dp, false);
    } while (r == FR_OK);
    return r;
}

FRESULT dirRegister(DIR* dp) {
    FATFS* fs = dp->fs;
    BYTE sn[12];
    std::memcpy(sn, dp->fn, 12);
    if (sn[11] & kNameDot) return FR_INVALID_NAME;
    WCHAR* lfn = dp->lfn;
    FRESULT r;
    if (sn[11] & kNameLossy) {
        // Find a numbered short name that is not taken (matching short names only).
        dp->fn[11] = 0;
        dp->lfn = nullptr;
        UINT n;
        for (n = 1; n < 100; n++) {
            numberedName(dp->fn, sn, lfn, n);
            r = dirFind(dp);
            if (r != FR_OK) break;
        }
        dp->lfn = lfn;
        if (n == 100) return FR_DENIED;
        if (r != FR_NO_FILE) return r;
        dp->fn[11] = sn[11];
    }
    UINT nent = 1;
    if (sn[11] & kNameNeedsLfn) nent += (lfnLength(lfn) + lfn::kCharsPerEntry - 1) / lfn::kCharsPerEntry;
    r = dirAlloc(dp, nent);
    if (r != FR_OK) return r;
    if (--nent) {
        r = dirSeek(dp, dp->index - nent);
        if (r != FR_OK) return r;
        const BYTE sum = sfnChecksum(dp->fn);
        do {
            r = moveWindow(fs, u32(dp->sect));
            if (r != FR_OK) return r;
            lfnFill(lfn, dp->dir, BYTE(nent), sum);
            fs->wflag = 1;
            r = dirNext(dp, false);
        } while (r == FR_OK && --nent);
        if (r != FR_OK) return r;
    }
    r = moveWindow(fs, u32(dp->sect));
    if (r != FR_OK) return r;
    BYTE* e = dp->dir;
    std::memset(e, 0, kEntrySize);
    std::memcpy(e, dp->fn, 11);
    e[ent::NTres] = dp->fn[11] & (kNameBodyLower | kNameExtLower);
    fs->wflag = 1;
    return FR_OK;
}

FRESULT dirRemove(DIR* dp) {
    const UINT last = dp->index;
    const UINT first = (dp->lfn_idx == 0xFFFF || dp->lfn_idx > last) ? last : dp->lfn_idx;
    FRESULT r = dirSeek(dp, first);
    while (r == FR_OK) {
        r = moveWindow(dp->fs, u32(dp->sect));
        if (r != FR_OK) break;
        dp->dir[0] = ent::kFree;
        dp->fs->wflag = 1;
        if (dp->index >= last) break;
        r = dirNext(dp, false);
    }
    return r == FR_NO_FILE ? FR_INT_ERR : r;
}

void getFileInfo(const DIR* dp, FILINFO* fno) {
    TCHAR* p = fno->fname;
    if (dp->sect) {
        const BYTE* e = dp->dir;
        const BYTE nt = e[ent::NTres];
        bool dotDone = false;
        for (UINT k = 0; k < 11; k++) {
            BYTE c = e[k];
            if (c == ' ') continue;
            if (k == 0 && c == ent::kKanjiE5) c = ent::kFree;
            if (k >= 8 && !dotDone) {
                *p++ = '.';
                dotDone = true;
            }
            if (c >= 'A' && c <= 'Z' && (nt & (k >= 8 ? kNameExtLower : kNameBodyLower))) c = BYTE(c + 0x20);
            *p++ = TCHAR(c);
        }
        fno->fattrib = e[ent::Attr];
        fno->fsize = ld32(e + ent::FileSize);
        fno->fdate = WORD(ld16(e + ent::WrtDate));
        fno->ftime = WORD(ld16(e + ent::WrtTime));
    }
    *p = 0;
    if (fno->lfname && fno->lfsize) {
        UINT i = 0;
        if (dp->sect && dp->lfn && dp->lfn_idx != 0xFFFF) {
            for (const WCHAR* w = dp->lfn; *w; w++) {
                const WCHAR c = ff_convert(*w, 0);
                if (c == 0 || i + 1 >= fno->lfsize) {   // not in CP437, or no room: no long name
                    i = 0;
                    break;
                }
                fno->lfname[i++] = TCHAR(c);
            }
        }
        fno->lfname[i] = 0;
    }
}

}  // namespace fat
