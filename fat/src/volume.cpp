// Volume registration, mounting and the sector window.
//
// f_mount registers a work area for a drive (creating its sync object) and,
// with option 1, mounts it at once; every other call mounts lazily through
// openVolume, which also notices a medium change (STA_NOINIT) and mounts
// again. Mounting reads the boot sector at sector 0 or, when that is a
// partition table, at the start of the first primary partition holding a
// FAT volume, and accepts it only when every BPB field is consistent.
#include "fat_internal.h"

namespace fat {
namespace {

FATFS* g_Volumes[_VOLUMES];
WORD g_MountId;

enum class BootKind { fat, otherBoot, noBoot, diskError };

bool inVolume(const FATFS* fs, u32 sect, UINT n) {
    return sect >= fs->volbase && n <= fs->n_sect && sect - fs->volbase <= fs->n_sect - n;
}

bool powerOfTwo(u32 v) { return v != 0 && (v & (v - 1)) == 0; }

// What sector `sect` holds: a FAT boot sector, another boot record (a
// partition table), nothing bootable, or unreadable.
BootKind classify(FATFS* fs, u32 sect) {
    fs->wflag = 0;
    fs->winsect = kNoSector;
    if (disk_read(fs->drv, fs->win, sect, 1) != RES_OK) return BootKind::diskError;
    fs->winsect = sect;
    const BYTE* b = fs->win;
    if (ld16(b + bpb::Signature) != 0xAA55) return BootKind::noBoot;
    if (std::memcmp(b + bpb::FilSysType, "FAT", 3) == 0 || std::memcmp(b + bpb::FilSysType32, "FAT32", 5) == 0)
        return BootKind::fat;
    // Some formatters leave the type strings blank: accept a jump and a sane BPB.
    const bool jump = b[0] == 0xE9 || (b[0] == 0xEB && b[2] == 0x90);
    if (jump && ld16(b + bpb::BytsPerSec) == kSectorSize && powerOfTwo(b[bpb::SecPerClus]) &&
        ld16(b + bpb::RsvdSecCnt) != 0 && (b[bpb::NumFATs] == 1 || b[bpb::NumFATs] == 2))
        return BootKind::fat;
    return BootKind::otherBoot;
}

// Fills the volume fields from the boot sector now in the window.
FRESULT readBpb(FATFS* fs, u32 bsect) {
    const BYTE* b = fs->win;
    if (ld16(b + bpb::BytsPerSec) != kSectorSize) return FR_NO_FILESYSTEM;
    u32 fatsz = ld16(b + bpb::FATSz16);
    if (fatsz == 0) fatsz = ld32(b + bpb::FATSz32);
    const u32 nfats = b[bpb::NumFATs];
    const u32 csize = b[bpb::SecPerClus];
    const u32 nroot = ld16(b + bpb::RootEntCnt);
    u32 tsect = ld16(b + bpb::TotSec16);
    if (tsect == 0) tsect = ld32(b + bpb::TotSec32);
    const u32 nrsv = ld16(b + bpb::RsvdSecCnt);
    if ((nfats != 1 && nfats != 2) || !powerOfTwo(csize) || nroot % kEntriesPerSector != 0 || nrsv == 0 || fatsz == 0)
        return FR_NO_FILESYSTEM;
    const uint64_t sysect = uint64_t(nrsv) + uint64_t(fatsz) * nfats + nroot / kEntriesPerSector;
    if (uint64_t(tsect) < sysect + csize || uint64_t(bsect) + tsect > 0xFFFFFFFFull) return FR_NO_FILESYSTEM;
    const u32 nclst = (tsect - u32(sysect)) / csize;   // sysect < tsect: it fits 32 bits
    BYTE type = FS_FAT12;                      // cluster count alone decides the type
    if (nclst >= 4085) type = FS_FAT16;
    if (nclst >= 65525) type = FS_FAT32;
    if (nclst > 0x0FFFFFF5u) return FR_NO_FILESYSTEM;
    const u32 nent = nclst + 2;
    uint64_t fatBytes;
    if (type == FS_FAT32) {
        if (nroot != 0) return FR_NO_FILESYSTEM;
        fatBytes = uint64_t(nent) * 4;
    } else {
        if (nroot == 0) return FR_NO_FILESYSTEM;
        fatBytes = type == FS_FAT16 ? uint64_t(nent) * 2 : (uint64_t(nent) * 3 + 1) / 2;
    }
    if (uint64_t(fatsz) * kSectorSize < fatBytes) return FR_NO_FILESYSTEM;

    fs->fsize = fatsz;
    fs->n_fats = BYTE(nfats);
    fs->csize = BYTE(csize);
    fs->n_rootdir = WORD(nroot);
    fs->n_fatent = nent;
    fs->n_sect = tsect;
    fs->volbase = bsect;
    fs->fatbase = bsect + nrsv;
    fs->database = bsect + u32(sysect);
    fs->free_clust = 0xFFFFFFFFu;
    fs->last_clust = 0;
    fs->fsi_flag = 0x80;
    fs->fsi_sect = 0;
    if (type == FS_FAT32) {
        const u32 root = ld32(b + bpb::RootClus);
        if (root < 2 || root >= nent) return FR_NO_FILESYSTEM;
        fs->dirbase = root;
        const u32 fsi = ld16(b + bpb::FSInfo);
        if (fsi != 0 && fsi < nrsv) {
            fs->fsi_sect = bsect + fsi;
            if (moveWindow(fs, fs->fsi_sect) == FR_OK && ld32(fs->win + fsinfo::LeadSig) == fsinfo::kLead &&
                ld32(fs->win + fsinfo::StrucSig) == fsinfo::kStruc && ld16(fs->win + bpb::Signature) == 0xAA55) {
                const u32 nfree = ld32(fs->win + fsinfo::FreeCount);
                const u32 next = ld32(fs->win + fsinfo::NxtFree);
                if (nfree <= nclst) fs->free_clust = nfree;
                if (next < nent) fs->last_clust = next;
                fs->fsi_flag = 0;
            }
        }
    } else {
        fs->dirbase = fs->fatbase + fatsz * nfats;
    }
    fs->fs_type = type;
    return FR_OK;
}

FRESULT mountVolume(FATFS* fs, int vol, bool writing) {
    if (fs->fs_type) {
        const DSTATUS st = disk_status(fs->drv);
        if (!(st & STA_NOINIT)) return (writing && (st & STA_PROTECT)) ? FR_WRITE_PROTECTED : FR_OK;
    }
    // Unmounted or the medium changed: anything unwritten belongs to a volume that is gone.
    forgetVolume(fs);
    fs->drv = BYTE(vol);
    const DSTATUS st = disk_initialize(fs->drv);
    if (st & STA_NOINIT) return FR_NOT_READY;
    if (writing && (st & STA_PROTECT)) return FR_WRITE_PROTECTED;

    u32 bsect = 0;
    BootKind kind = classify(fs, 0);
    if (kind == BootKind::otherBoot) {
        u32 starts[4];
        for (unsigned i = 0; i < 4; i++) {
            const BYTE* pe = fs->win + mbr::Table + i * mbr::EntrySize;
            starts[i] = pe[mbr::Type] ? ld32(pe + mbr::StartLba) : 0;
        }
        kind = BootKind::noBoot;
        for (unsigned i = 0; i < 4 && kind != BootKind::fat && kind != BootKind::diskError; i++) {
            bsect = starts[i];
            kind = bsect ? classify(fs, bsect) : BootKind::noBoot;
        }
    }
    if (kind == BootKind::diskError) return FR_DISK_ERR;
    if (kind != BootKind::fat) return FR_NO_FILESYSTEM;
    const FRESULT r = readBpb(fs, bsect);
    if (r != FR_OK) {
        forgetVolume(fs);
        return r;
    }
    fs->id = ++g_MountId;
    fs->cdir = 0;
    lockClearVolume(fs);
    return FR_OK;
}

}  // namespace

FRESULT Session::enter(FATFS* fs) {
    fs_ = fs;
    if (!ff_req_grant(fs->sobj)) return FR_TIMEOUT;
    granted_ = true;
    return FR_OK;
}

void Session::release() {
    if (granted_) {
        granted_ = false;
        ff_rel_grant(fs_->sobj);
    }
}

int driveOf(const TCHAR** path) {
    if (!path || !*path) return -1;
    const TCHAR* p = *path;
    const TCHAR* t = p;
    while (BYTE(*t) >= ' ' && *t != ':') t++;
    if (*t != ':') return 0;                   // no drive prefix: the default drive
    if (t == p + 1 && p[0] >= '0' && p[0] < '0' + _VOLUMES) {
        *path = t + 1;
        return p[0] - '0';
    }
    return -1;
}

FATFS* registeredVolume(int vol) { return (vol >= 0 && vol < _VOLUMES) ? g_Volumes[vol] : nullptr; }

void forgetVolume(FATFS* fs) {
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = kNoSector;
}

FRESULT openVolume(Session& s, const TCHAR** path, bool writing) {
    const int vol = driveOf(path);
    if (vol < 0) return FR_INVALID_DRIVE;
    FATFS* fs = g_Volumes[vol];
    if (!fs) return FR_NOT_ENABLED;
    const FRESULT r = s.enter(fs);
    if (r != FR_OK) return r;
    return mountVolume(fs, vol, writing);
}

FRESULT validateObject(Session& s, FATFS* fs, WORD id) {
    if (!fs || !fs->fs_type || fs->id != id) return FR_INVALID_OBJECT;
    const FRESULT r = s.enter(fs);
    if (r != FR_OK) return r;
    if (!fs->fs_type || fs->id != id) return FR_INVALID_OBJECT;   // remounted while we waited
    if (disk_status(fs->drv) & STA_NOINIT) return FR_NOT_READY;
    return FR_OK;
}

FRESULT readSectors(FATFS* fs, BYTE* buf, u32 sect, UINT n) {
    if (!inVolume(fs, sect, n)) return FR_INT_ERR;
    return disk_read(fs->drv, buf, sect, n) == RES_OK ? FR_OK : FR_DISK_ERR;
}

FRESULT writeSectors(FATFS* fs, const BYTE* buf, u32 sect, UINT n) {
    if (!inVolume(fs, sect, n)) return FR_INT_ERR;
    return disk_write(fs->drv, buf, sect, n) == RES_OK ? FR_OK : FR_DISK_ERR;
}

FRESULT syncWindow(FATFS* fs) {
    if (!fs->wflag) return FR_OK;
    const u32 sect = fs->winsect;
    FRESULT r = writeSectors(fs, fs->win, sect, 1);
    if (r == FR_OK && sect - fs->fatbase < fs->fsize && sect >= fs->fatbase) {
        for (u32 n = 1; n < fs->n_fats && r == FR_OK; n++) r = writeSectors(fs, fs->win, sect + n * fs->fsize, 1);
    }
    if (r == FR_OK) fs->wflag = 0;   // else every copy is written again at the next sync
    return r;
}

FRESULT moveWindow(FATFS* fs, u32 sect) {
    if (sect == fs->winsect) return FR_OK;
    FRESULT r = syncWindow(fs);
    if (r != FR_OK) return r;
    r = readSectors(fs, fs->win, sect, 1);
    fs->winsect = r == FR_OK ? sect : kNoSector;
    return r;
}

FRESULT syncVolume(FATFS* fs) {
    FRESULT r = syncWindow(fs);
    if (r != FR_OK) return r;
    if (fs->fs_type == FS_FAT32 && fs->fsi_flag == 1) {
        // Written from scratch: the reserved areas of FSInfo are zero by definition.
        std::memset(fs->win, 0, kSectorSize);
        st32(fs->win + fsinfo::LeadSig, fsinfo::kLead);
        st32(fs->win + fsinfo::StrucSig, fsinfo::kStruc);
        st32(fs->win + fsinfo::FreeCount, fs->free_clust);
        st32(fs->win + fsinfo::NxtFree, fs->last_clust);
        st32(fs->win + fsinfo::TrailSig, fsinfo::kTrail);
        fs->winsect = fs->fsi_sect;
        r = writeSectors(fs, fs->win, fs->fsi_sect, 1);
        if (r != FR_OK) {
            fs->winsect = kNoSector;
            return r;
        }
        fs->fsi_flag = 0;
    }
    return disk_ioctl(fs->drv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}

}  // namespace fat

using namespace fat;

extern "C" FRESULT f_mount(FATFS* fs, const TCHAR* path, BYTE opt) {
    const TCHAR* rp = path;
    const int vol = driveOf(&rp);
    if (vol < 0) return FR_INVALID_DRIVE;
    if (FATFS* cur = g_Volumes[vol]) {
        // Refused while the OS layer says the volume is in use: it stays registered and mounted.
        if (!ff_del_syncobj(cur->sobj)) return FR_INT_ERR;
        lockClearVolume(cur);
        forgetVolume(cur);
        g_Volumes[vol] = nullptr;
    }
    if (fs) {
        forgetVolume(fs);
        if (!ff_cre_syncobj(BYTE(vol), &fs->sobj)) return FR_INT_ERR;
        g_Volumes[vol] = fs;
    }
    if (!fs || opt != 1) return FR_OK;
    Session s;
    const FRESULT r = s.enter(fs);
    if (r != FR_OK) return r;
    return mountVolume(fs, vol, false);
}
