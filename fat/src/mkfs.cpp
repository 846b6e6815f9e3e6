// f_mkfs: creates a FAT volume on the registered drive.
//
// sfd 0 writes a partition table with one primary partition from sector 63
// to the end of the disk and puts the volume in it; sfd 1 puts the volume
// at sector 0 without a table. The FAT type follows from the cluster count
// alone. With au 0 the cluster size is chosen from the volume size: FAT12 up
// to about 4 MiB, FAT16 up to 512 MiB, FAT32 above, with the cluster sizes
// the FAT format's reference tables recommend; otherwise au gives it in
// sectors (1-128) or bytes (512 up), a power of two. Two FATs, a 512-entry
// root directory on FAT12/16, FSInfo and a backup boot sector on FAT32. The
// data area starts on an erase-block boundary when the disk reports one.
#include "fat_internal.h"

namespace fat {
namespace {

inline constexpr u32 kPartitionStart = 63;
inline constexpr u32 kMinVolume = 128;        // sectors
inline constexpr u32 kFats = 2;
inline constexpr u32 kRootEntries = 512;
inline constexpr BYTE kMedia = 0xF8;

struct Layout {
    BYTE type;
    u32 au;        // sectors per cluster
    u32 nrsv;      // reserved sectors
    u32 fatsz;     // sectors per FAT
    u32 ndir;      // root directory sectors (FAT12/16)
    u32 nclst;
};

BYTE typeFor(u32 nclst) { return nclst < 4085 ? FS_FAT12 : nclst < 65525 ? FS_FAT16 : FS_FAT32; }

u32 autoCluster(u32 nvol) {
    if (nvol <= 8400) {                       // FAT12
        u32 au = 1;
        while (nvol / au > 4000) au *= 2;
        return au;
    }
    if (nvol <= 1048576) return nvol <= 32680 ? 2 : nvol <= 262144 ? 4 : nvol <= 524288 ? 8 : 16;   // FAT16
    return nvol <= 16777216 ? 8 : nvol <= 33554432 ? 16 : nvol <= 67108864 ? 32 : 64;              // FAT32
}

u32 fatBytes(BYTE type, u32 nent) {
    return type == FS_FAT32 ? nent * 4 : type == FS_FAT16 ? nent * 2 : (nent * 3 + 1) / 2;
}

FRESULT plan(u32 bvol, u32 nvol, UINT au, u32 block, Layout& l) {
    if (au >= kSectorSize) au /= kSectorSize;
    if (au & (au - 1)) au = 0;
    if (au > 128) au = 128;
    l.au = au ? au : autoCluster(nvol);
    l.type = typeFor(nvol / l.au);
    if (l.type == FS_FAT32) {
        l.nrsv = 32;
        l.ndir = 0;
    } else {
        l.nrsv = 1;
        l.ndir = kRootEntries * kEntrySize / kSectorSize;
    }
    // Sized for every sector as a cluster: a little larger than needed, never smaller.
    l.fatsz = (fatBytes(l.type, nvol / l.au + 2) + kSectorSize - 1) / kSectorSize;
    u32 data = bvol + l.nrsv + kFats * l.fatsz + l.ndir;
    if (block > 1) l.nrsv += (block - data % block) % block;
    data = l.nrsv + kFats * l.fatsz + l.ndir;
    if (nvol < data + l.au) return FR_MKFS_ABORTED;
    l.nclst = (nvol - data) / l.au;
    if (typeFor(l.nclst) != l.type) return FR_MKFS_ABORTED;   // the forced cluster size lands between types
    return FR_OK;
}

void chs(BYTE* p, u32 lba) {
    u32 c = lba / (255 * 63), h = (lba / 63) % 255, s = lba % 63 + 1;
    if (c > 1023) c = 1023, h = 254, s = 63;
    p[0] = BYTE(h);
    p[1] = BYTE(s | ((c >> 2) & 0xC0));
    p[2] = BYTE(c);
}

BYTE partitionType(const Layout& l, u32 nvol) {
    if (l.type == FS_FAT32) return 0x0C;      // FAT32 with LBA
    if (nvol < 0x10000) return l.type == FS_FAT12 ? 0x01 : 0x04;
    return 0x06;
}

void buildMbr(BYTE* w, const Layout& l, u32 nvol) {
    std::memset(w, 0, kSectorSize);
    BYTE* pe = w + mbr::Table;
    chs(pe + mbr::StartChs, kPartitionStart);
    pe[mbr::Type] = partitionType(l, nvol);
    chs(pe + mbr::EndChs, kPartitionStart + nvol - 1);
    st32(pe + mbr::StartLba, kPartitionStart);
    st32(pe + mbr::SizeLba, nvol);
    st16(w + bpb::Signature, 0xAA55);
}

void buildVbr(BYTE* w, const Layout& l, u32 bvol, u32 nvol) {
    std::memset(w, 0, kSectorSize);
    const bool f32 = l.type == FS_FAT32;
    const unsigned code = f32 ? bpb::BootCode32 : bpb::BootCode;
    w[0] = 0xEB;                               // jump to a halt loop: the volume does not boot
    w[1] = BYTE(code - 2);
    w[2] = 0x90;
    std::memcpy(w + bpb::OemName, "MSWIN4.1", 8);
    st16(w + bpb::BytsPerSec, kSectorSize);
    w[bpb::SecPerClus] = BYTE(l.au);
    st16(w + bpb::RsvdSecCnt, l.nrsv);
    w[bpb::NumFATs] = BYTE(kFats);
    st16(w + bpb::RootEntCnt, f32 ? 0 : kRootEntries);
    if (nvol < 0x10000) st16(w + bpb::TotSec16, nvol);
    else st32(w + bpb::TotSec32, nvol);
    w[bpb::Media] = kMedia;
    st16(w + bpb::SecPerTrk, 63);
    st16(w + bpb::NumHeads, 255);
    st32(w + bpb::HiddSec, bvol);
    const u32 serial = u32(get_fattime()) + nvol;
    if (f32) {
        st32(w + bpb::FATSz32, l.fatsz);
        st32(w + bpb::RootClus, 2);
        st16(w + bpb::FSInfo, 1);
        st16(w + bpb::BkBootSec, 6);
        w[bpb::DrvNum32] = 0x80;
        w[bpb::BootSig32] = 0x29;
        st32(w + bpb::VolID32, serial);
        std::memcpy(w + bpb::VolLab32, "NO NAME    FAT32   ", 19);
    } else {
        st16(w + bpb::FATSz16, l.fatsz);
        w[bpb::DrvNum] = 0x80;
        w[bpb::BootSig] = 0x29;
        st32(w + bpb::VolID, serial);
        std::memcpy(w + bpb::VolLab, l.type == FS_FAT12 ? "NO NAME    FAT12   " : "NO NAME    FAT16   ", 19);
    }
    w[code] = 0xF4;                            // hlt; jmp back to it
    w[code + 1] = 0xEB;
    w[code + 2] = 0xFD;
    st16(w + bpb::Signature, 0xAA55);
}

void buildFsInfo(BYTE* w, u32 nfree) {
    std::memset(w, 0, kSectorSize);
    st32(w + fsinfo::LeadSig, fsinfo::kLead);
    st32(w + fsinfo::StrucSig, fsinfo::kStruc);
    st32(w + fsinfo::FreeCount, nfree);
    st32(w + fsinfo::NxtFree, 2);              // the root directory holds cluster 2
    st32(w + fsinfo::TrailSig, fsinfo::kTrail);
}

class Writer {
public:
    Writer(BYTE drv, BYTE* buf) : drv_(drv), buf_(buf) {}
    bool put(u32 sect) { return disk_write(drv_, buf_, sect, 1) == RES_OK; }
    bool zeros(u32 sect, u32 n) {
        std::memset(buf_, 0, kSectorSize);
        for (u32 i = 0; i < n; i++) {
            if (!put(sect + i)) return false;
        }
        return true;
    }
private:
    BYTE drv_;
    BYTE* buf_;
};

// The order of the writes keeps a format that is cut from leaving a volume
// that mounts: sector 0, where mounting starts, and the new volume's first
// sector lose their old contents first, so from the first write on nothing
// mounts; the reserved area (clearing an old FAT32 backup boot sector), the
// FATs and the root directory follow, and the boot sector that makes them a
// volume, then the partition table that leads to it, come last, after a
// CTRL_SYNC. FAT32's backup boot sector goes just before its boot sector: a
// tool that falls back to it then finds the whole new volume. A cut inside
// the last write keeps the old second half of its sector, and with it no
// boot signature. The old data stays in the data area, as after any format.
FRESULT writeVolume(BYTE drv, BYTE* w, const Layout& l, u32 bvol, u32 nvol, bool partitioned) {
    Writer out(drv, w);
    const bool f32 = l.type == FS_FAT32;
    if (!out.zeros(0, 1) || (bvol != 0 && !out.zeros(bvol, 1))) return FR_DISK_ERR;
    if (f32) {
        buildFsInfo(w, l.nclst - 1);
        if (!out.put(bvol + 1) || !out.put(bvol + 7)) return FR_DISK_ERR;
        if (!out.zeros(bvol + 2, 5) || !out.zeros(bvol + 8, l.nrsv < 32 ? 0 : 32 - 8)) return FR_DISK_ERR;
    }
    const u32 fatbase = bvol + l.nrsv;
    for (u32 f = 0; f < kFats; f++) {
        const u32 sect = fatbase + f * l.fatsz;
        std::memset(w, 0, kSectorSize);
        if (f32) {
            st32(w + 0, 0x0FFFFF00u | kMedia);
            st32(w + 4, 0x0FFFFFFFu);
            st32(w + 8, 0x0FFFFFFFu);          // cluster 2: the root directory, one cluster
        } else if (l.type == FS_FAT16) {
            st32(w + 0, 0xFFFFFF00u | kMedia);
        } else {
            w[0] = kMedia;
            w[1] = 0xFF;
            w[2] = 0xFF;
        }
        if (!out.put(sect) || !out.zeros(sect + 1, l.fatsz - 1)) return FR_DISK_ERR;
    }
    const u32 dirbase = fatbase + kFats * l.fatsz;
    if (!out.zeros(dirbase, f32 ? l.au : l.ndir)) return FR_DISK_ERR;
    if (disk_ioctl(drv, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
    buildVbr(w, l, bvol, nvol);
    if ((f32 && !out.put(bvol + 6)) || !out.put(bvol)) return FR_DISK_ERR;
    if (partitioned) {
        buildMbr(w, l, nvol);
        if (!out.put(0)) return FR_DISK_ERR;
    }
    return disk_ioctl(drv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}

}  // namespace
}  // namespace fat

using namespace fat;

extern "C" FRESULT f_mkfs(const TCHAR* path, BYTE sfd, UINT au) {
    if (sfd > 1) return FR_INVALID_PARAMETER;
    const int vol = driveOf(&path);
    if (vol < 0) return FR_INVALID_DRIVE;
    FATFS* fs = registeredVolume(vol);
    if (!fs) return FR_NOT_ENABLED;
    Session s;
    FRESULT r = s.enter(fs);
    if (r != FR_OK) return r;
    forgetVolume(fs);                          // whatever was mounted is gone
    const BYTE drv = BYTE(vol);
    const DSTATUS st = disk_initialize(drv);
    if (st & STA_NOINIT) return FR_NOT_READY;
    if (st & STA_PROTECT) return FR_WRITE_PROTECTED;
    DWORD count = 0;
    if (disk_ioctl(drv, GET_SECTOR_COUNT, &count) != RES_OK) return FR_DISK_ERR;
    const u32 nsect = count > 0xFFFFFFFFul ? 0xFFFFFFFFu : u32(count);
    DWORD block = 1;
    if (disk_ioctl(drv, GET_BLOCK_SIZE, &block) != RES_OK || block == 0 || block > 32768 || (block & (block - 1)))
        block = 1;
    const u32 bvol = sfd ? 0 : kPartitionStart;
    if (nsect < bvol + kMinVolume) return FR_MKFS_ABORTED;
    const u32 nvol = nsect - bvol;
    Layout l{};
    r = plan(bvol, nvol, au, u32(block), l);
    if (r != FR_OK) return r;
    r = writeVolume(drv, fs->win, l, bvol, nvol, sfd == 0);
    forgetVolume(fs);
    return r;
}
