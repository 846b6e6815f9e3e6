// RAM disk, OS hooks and time stamp for the FAT module's tests.
#include "fat_disk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "diskio.h"

namespace fattest {
namespace {
// The one medium behind diskio.h: the disk_* functions and disk() all reach this object, so every
// test in the process shares it and resets it between cases.
Disk g_Disk;
// Counters and refusal switches read and changed by the ff_* hooks below and by tests through
// hooks().
Hooks g_Hooks;
// Storage whose addresses serve as sync-object handles; ff_cre_syncobj hands out slot vol % 8, so
// volumes 0 and 8 get the same handle.
int g_SyncTokens[8];
}  // namespace

Disk& disk() { return g_Disk; }
Hooks& hooks() { return g_Hooks; }

// Self-assignment is skipped so memcpy never copies a block onto itself; when sizes differ, assign
// first zero-fills a new block, which memcpy then overwrites with the source bytes.
Buffer& Buffer::operator=(const Buffer& o) {
    if (this != &o) {
        if (size_ != o.size_) assign(o.size_);     // same size: same storage, pointers into it stay valid
        if (size_) std::memcpy(data_, o.data_, size_);
    }
    return *this;
}

// The old block is freed first; n == 0 leaves a null pointer and size 0, a state that the copy,
// the destructor and empty() all accept.
void Buffer::assign(size_t n) {
    std::free(data_);
    data_ = n ? static_cast<uint8_t*>(std::calloc(n, 1)) : nullptr;
    if (n && !data_) throw std::bad_alloc();
    size_ = n;
}

// The image is parked in a local buffer while Disk is value-reset, so counters, fault settings and
// initialized go back to defaults but the medium's bytes stay; callers wanting a blank medium
// clear the image first, as the fixture does.
void resetAll() {
    Buffer keep;
    keep.swap(g_Disk.image);
    g_Disk = Disk{};
    g_Disk.image.swap(keep);
    g_Hooks = Hooks{};
}

// The image is rounded up to whole sectors (a 1000-byte file gives 1024 bytes), then data extents
// are found with SEEK_DATA/SEEK_HOLE; a SEEK_DATA failure means no data after `at` and ends the
// walk, and a missing hole counts as the file's end.
void Disk::load(const std::string& path) {
    // Reads only the data extents of a sparse image: holes are zeros already.
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    const off_t size = lseek(fd, 0, SEEK_END);
    image.assign(size_t((size + kSector - 1) / kSector * kSector));
    off_t at = 0;
    while (at < size) {
        const off_t data = lseek(fd, at, SEEK_DATA);
        if (data < 0) break;
        off_t hole = lseek(fd, data, SEEK_HOLE);
        if (hole < 0) hole = size;
        for (off_t p = data; p < hole;) {
            const ssize_t n = pread(fd, image.data() + p, size_t(hole - p), p);
            if (n <= 0) throw std::runtime_error("short read " + path);
            p += n;
        }
        at = hole;
    }
    close(fd);
}

// File offsets are relative to sector `first`, so with first = 63 sector 64 lands at byte 512;
// all-zero sectors are skipped, and truncate then sets the full length so they stay holes that
// read back as zeros.
void Disk::save(const std::string& path, uint32_t first) const {
    // Sparse: only sectors that hold something are written.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path);
    static const uint8_t zero[kSector] = {};
    const size_t from = size_t(first) * kSector;
    for (size_t at = from; at < image.size(); at += kSector) {
        if (std::memcmp(image.data() + at, zero, kSector) == 0) continue;
        std::fseek(f, long(at - from), SEEK_SET);
        if (std::fwrite(image.data() + at, 1, kSector, f) != kSector) throw std::runtime_error("short write " + path);
    }
    std::fclose(f);
    if (truncate(path.c_str(), off_t(image.size() - from)) != 0) throw std::runtime_error("truncate " + path);
}

// Opens without O_CREAT or O_TRUNC, so the file must already exist and keeps every sector not
// listed; listed sectors below `first` or past the medium are silently skipped.
void Disk::saveSectors(const std::string& path, const std::vector<uint32_t>& sectors, uint32_t first) const {
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    for (uint32_t s : sectors) {
        if (s < first || s >= this->sectors()) continue;
        if (pwrite(fd, image.data() + size_t(s) * kSector, kSector, off_t(s - first) * kSector) != kSector)
            throw std::runtime_error("short write " + path);
    }
    close(fd);
}

}  // namespace fattest

using fattest::g_Disk;
using fattest::g_Hooks;
using fattest::kSector;

// Only drive 0 exists; a failure also clears initialized, so read, write and ioctl refuse until a
// later call succeeds.
extern "C" DSTATUS disk_initialize(BYTE pdrv) {
    if (pdrv != 0 || !g_Disk.present) {
        g_Disk.initialized = false;
        return STA_NOINIT;
    }
    g_Disk.initialized = true;
    return g_Disk.protect ? STA_PROTECT : 0;
}

// A removed disk reports STA_NODISK together with STA_NOINIT even when the drive had been
// initialized.
extern "C" DSTATUS disk_status(BYTE pdrv) {
    if (pdrv == 0 && !g_Disk.present) return STA_NOINIT | STA_NODISK;
    if (pdrv != 0 || !g_Disk.initialized) return STA_NOINIT;
    return g_Disk.protect ? STA_PROTECT : 0;
}

// Zero-length or past-the-end requests set outOfRange, which the fixture's TearDown checks; the
// sum is taken in 64 bits so sector + count cannot wrap under the limit.
static bool inRange(DWORD sector, UINT count) {
    const uint64_t end = uint64_t(sector) + count;
    if (count == 0 || end > g_Disk.sectors()) {
        g_Disk.outOfRange = true;
        return false;
    }
    return true;
}

// failReadsAfter is a budget of sectors: a call needing more than remains fails whole and leaves
// the budget as it is, so budget 3 lets a 2-sector read through (1 left) and fails a following
// 2-sector read; the counters move only on success.
extern "C" DRESULT disk_read(BYTE pdrv, BYTE* buff, DWORD sector, UINT count) {
    if (pdrv != 0 || !g_Disk.initialized) return RES_PARERR;
    if (!inRange(sector, count)) return RES_PARERR;
    if (g_Disk.failReadsAfter >= 0) {
        if (g_Disk.failReadsAfter < int64_t(count)) return RES_ERROR;
        g_Disk.failReadsAfter -= count;
    }
    std::memcpy(buff, g_Disk.image.data() + size_t(sector) * kSector, size_t(count) * kSector);
    g_Disk.sectorsRead += count;
    g_Disk.readCalls++;
    return RES_OK;
}

// With failWritesAfter = 3 and a 5-sector call, n becomes 3 under cut or tear (0 under refuse),
// the limit drops to 0 and the fault becomes refuse; under tear the first kTornBytes of the fourth
// sector land too and it is recorded, though sectorsWritten counts only 3.
extern "C" DRESULT disk_write(BYTE pdrv, const BYTE* buff, DWORD sector, UINT count) {
    if (pdrv != 0 || !g_Disk.initialized) return RES_PARERR;
    if (g_Disk.protect) return RES_WRPRT;
    if (!inRange(sector, count)) return RES_PARERR;
    UINT n = count;                           // sectors that reach the medium whole
    bool failed = false;
    if (g_Disk.failWritesAfter >= 0) {
        failed = g_Disk.failWritesAfter < int64_t(count);
        if (failed) n = g_Disk.writeFault == fattest::WriteFault::refuse ? 0 : UINT(g_Disk.failWritesAfter);
        g_Disk.failWritesAfter = failed ? 0 : g_Disk.failWritesAfter - count;
    }
    uint8_t* at = g_Disk.image.data() + size_t(sector) * kSector;
    std::memcpy(at, buff, size_t(n) * kSector);
    const bool torn = failed && g_Disk.writeFault == fattest::WriteFault::tear;
    if (torn) std::memcpy(at + size_t(n) * kSector, buff + size_t(n) * kSector, fattest::kTornBytes);
    if (failed) g_Disk.writeFault = fattest::WriteFault::refuse;   // the later writes change nothing
    g_Disk.sectorsWritten += n;
    if (n) g_Disk.writeCalls++;
    if (g_Disk.record) {
        for (UINT i = 0; i < n + (torn ? 1 : 0); i++) g_Disk.writtenSectors.push_back(uint32_t(sector + i));
    }
    return failed ? RES_ERROR : RES_OK;
}

// CTRL_SYNC has nothing to flush because writes land in the image at once; GET_SECTOR_SIZE stores
// a WORD and the other queries a DWORD, so buff must point to the matching type.
extern "C" DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void* buff) {
    if (pdrv != 0 || !g_Disk.initialized) return RES_NOTRDY;
    switch (cmd) {
    case CTRL_SYNC: return RES_OK;
    case GET_SECTOR_COUNT: *static_cast<DWORD*>(buff) = g_Disk.sectors(); return RES_OK;
    case GET_SECTOR_SIZE: *static_cast<WORD*>(buff) = kSector; return RES_OK;
    case GET_BLOCK_SIZE: *static_cast<DWORD*>(buff) = g_Disk.blockSize; return RES_OK;
    default: return RES_PARERR;
    }
}

// Every time stamp the module writes gets this fixed value, so tests can compare directory entries
// against a known time.
extern "C" DWORD get_fattime(void) { return fattest::kFatTime; }

// created counts refused attempts too; a granted handle is tracked in liveObjects so later deletes
// and grants can be checked against it.
extern "C" int ff_cre_syncobj(BYTE vol, _SYNC_t* sobj) {
    g_Hooks.created++;
    if (g_Hooks.failCreate) return 0;
    *sobj = &fattest::g_SyncTokens[vol % 8];
    g_Hooks.liveObjects.push_back(*sobj);
    return 1;
}

// A refused delete still counts in deleted but leaves the handle live, so it can be granted or
// deleted afterwards.
extern "C" int ff_del_syncobj(_SYNC_t sobj) {
    g_Hooks.deleted++;
    if (g_Hooks.failDelete) return 0;
    auto& live = g_Hooks.liveObjects;
    auto it = std::find(live.begin(), live.end(), sobj);
    if (it == live.end()) std::abort();       // deleting an object that was never created
    live.erase(it);
    return 1;
}

// An unknown handle aborts, which catches a grant after delete; a refused grant leaves held
// unchanged, and maxHeld keeps the deepest nesting seen.
extern "C" int ff_req_grant(_SYNC_t sobj) {
    g_Hooks.requested++;
    if (std::find(g_Hooks.liveObjects.begin(), g_Hooks.liveObjects.end(), sobj) == g_Hooks.liveObjects.end())
        std::abort();                          // a grant on an object that does not exist
    if (g_Hooks.refuseGrant) return 0;
    g_Hooks.held++;
    g_Hooks.maxHeld = std::max(g_Hooks.maxHeld, g_Hooks.held);
    return 1;
}

// held below zero aborts the run, since the grant counts would no longer mean anything.
extern "C" void ff_rel_grant(_SYNC_t) {
    g_Hooks.released++;
    if (--g_Hooks.held < 0) std::abort();      // released more than granted
}

// outstanding rises only for granted blocks and ff_memfree lowers it, so TearDown's check for 0
// catches a buffer not given back; a refused allocation counts in allocs only.
extern "C" void* ff_memalloc(UINT msize) {
    g_Hooks.allocs++;
    if (g_Hooks.failAlloc) return nullptr;
    g_Hooks.outstanding++;
    return std::malloc(msize);
}

// Every call lowers outstanding, whatever pointer it is given.
extern "C" void ff_memfree(void* mblock) {
    g_Hooks.frees++;
    g_Hooks.outstanding--;
    std::free(mblock);
}
