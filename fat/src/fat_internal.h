// Internals of the FAT file-system module, shared by its sources.
//
// The module keeps one sector window per volume (FATFS::win) through which
// FAT, directory and partial file sectors pass; whole file sectors go
// straight between the disk and the caller's buffer. Every cluster number
// that comes from the disk is range-checked against FATFS::n_fatent before
// it is used, and every sector the module touches after mounting lies
// inside the volume (checked once more in the sector I/O helpers), so a
// damaged volume yields an error code, never a stray access.
#ifndef VELKOR_FAT_INTERNAL_H
#define VELKOR_FAT_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diskio.h"
#include "ff.h"
#include "fat_layout.h"

static_assert(_MAX_SS == 512, "only 512-byte sectors are supported");
static_assert(_USE_LFN == 3 && _MAX_LFN == 255, "long names with a per-call work buffer");
static_assert(_LFN_UNICODE == 0 && _CODE_PAGE == 437, "API strings are CP437");
static_assert(_FS_TINY == 1, "files use the volume window for partial sectors");
static_assert(_FS_REENTRANT == 1 && _FS_LOCK > 0, "locking and the lock table are always built");
static_assert(_VOLUMES >= 1 && _VOLUMES <= 10, "drive ids are one digit");
static_assert(_FS_READONLY == 0 && _USE_MKFS == 1 && _FS_RPATH == 2, "configuration the module implements");

namespace fat {

using u32 = uint32_t;

inline constexpr UINT kSectorSize = 512;
inline constexpr UINT kEntrySize = 32;
inline constexpr UINT kEntriesPerSector = kSectorSize / kEntrySize;
inline constexpr u32 kNoSector = 0xFFFFFFFFu;
inline constexpr u32 kMaxFileSize = 0xFFFFFFFFu;
inline constexpr UINT kMaxDirEntries = 0x10000;      // a directory holds at most 65536 entries
inline constexpr UINT kLfnBufferChars = _MAX_LFN + 1;

// Results of the FAT-entry helpers besides a cluster value.
inline constexpr u32 kChainEnd = 0;                  // nextCluster: the chain ends here
inline constexpr u32 kClusterBroken = 1;             // cluster out of range / inconsistent volume
inline constexpr u32 kClusterDiskError = 0xFFFFFFFFu;
inline constexpr u32 kEndOfChainMark = 0x0FFFFFFFu;  // written masked to the entry width

// Flags kept in byte 11 of the short-name buffer (DIR::fn). The two case
// flags have the values of the directory entry's NTres bits.
inline constexpr BYTE kNameLossy = 0x01;     // the short name is not the name: needs a ~n tail
inline constexpr BYTE kNameNeedsLfn = 0x02;  // long-name entries must be written
inline constexpr BYTE kNameLast = 0x04;      // last segment of the path
inline constexpr BYTE kNameBodyLower = 0x08; // body is all lower case (NTres)
inline constexpr BYTE kNameExtLower = 0x10;  // extension is all lower case (NTres)
inline constexpr BYTE kNameDot = 0x20;       // "." or ".."

// --- little-endian fields -------------------------------------------------
inline u32 ld16(const BYTE* p) { return u32(p[0]) | u32(p[1]) << 8; }
inline u32 ld32(const BYTE* p) { return ld16(p) | ld16(p + 2) << 16; }
inline void st16(BYTE* p, u32 v) { p[0] = BYTE(v); p[1] = BYTE(v >> 8); }
inline void st32(BYTE* p, u32 v) { st16(p, v); st16(p + 2, v >> 16); }

// --- volume lock ------------------------------------------------------------
// Holds the volume's grant for one API call; releases it when it goes out of
// scope, so every path out of a call gives back exactly what it took.
class Session {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() { release(); }
    FRESULT enter(FATFS* fs);
    void release();
    FATFS* fs() const { return fs_; }
private:
    FATFS* fs_ = nullptr;
    bool granted_ = false;
};

// --- long-name work buffer ------------------------------------------------
// Takes the call's long-name buffer from ff_memalloc and attaches it and a
// short-name buffer to a directory cursor; gives the buffer back on scope
// exit and detaches it, so no object keeps a pointer to it after the call.
class NameBuffer {
public:
    NameBuffer() = default;
    NameBuffer(const NameBuffer&) = delete;
    NameBuffer& operator=(const NameBuffer&) = delete;
    ~NameBuffer();
    FRESULT attach(DIR& dp);
private:
    BYTE sfn_[12] = {};
    WCHAR* lfn_ = nullptr;
    DIR* dir_ = nullptr;
};

// --- volume.cpp -------------------------------------------------------------
int driveOf(const TCHAR** path);                       // drive number, or -1
FRESULT openVolume(Session& s, const TCHAR** path, bool writing);
FRESULT validateObject(Session& s, FATFS* fs, WORD id);
FRESULT readSectors(FATFS* fs, BYTE* buf, u32 sect, UINT n);
FRESULT writeSectors(FATFS* fs, const BYTE* buf, u32 sect, UINT n);
FRESULT syncWindow(FATFS* fs);
FRESULT moveWindow(FATFS* fs, u32 sect);
FRESULT syncVolume(FATFS* fs);
FATFS* registeredVolume(int vol);
void forgetVolume(FATFS* fs);                          // mark unmounted, drop the window

// --- fat_table.cpp ----------------------------------------------------------
u32 clusterSector(const FATFS* fs, u32 clst);          // 0 when clst is not a data cluster
u32 getFat(FATFS* fs, u32 clst);                       // entry value, kClusterBroken, kClusterDiskError
FRESULT putFat(FATFS* fs, u32 clst, u32 val);
// The cluster after `clst` in its chain; kChainEnd at an end mark or at a
// link into a cluster whose own entry is free (a torn FAT sector's leftover).
u32 nextCluster(FATFS* fs, u32 clst);                  // or kClusterBroken, kClusterDiskError
// A new cluster linked after `clst` in place of whatever `clst` linked to
// (0: the first of a new chain); 0 when the volume is full, kClusterBroken,
// kClusterDiskError. It never follows `clst`'s link: callers extend a chain
// only where it holds no data the file's size vouches for.
u32 createChain(FATFS* fs, u32 clst);
// createChain in two steps, for a cluster that must be written before the
// FAT links it: a free cluster after `after` (0 full), then taking it as
// the end of the chain that ends at `clst` (0: a new chain).
u32 freeCluster(FATFS* fs, u32 after);
u32 takeCluster(FATFS* fs, u32 clst, u32 ncl);         // ncl, or kClusterDiskError
FRESULT removeChain(FATFS* fs, u32 clst);
FRESULT trimChain(FATFS* fs, u32 clst, u32 keep);     // keeps the first `keep` clusters, frees the rest
FRESULT countFree(FATFS* fs, u32* nfree);
inline u32 clusterBytes(const FATFS* fs) { return u32(fs->csize) * kSectorSize; }
inline bool isCluster(const FATFS* fs, u32 c) { return c >= 2 && c < fs->n_fatent; }
// An end-of-chain mark (0xFF8 and up, in the entry's width). Values between
// the last cluster and these, the bad-cluster mark included, are damage.
inline bool isEndOfChain(const FATFS* fs, u32 v) {
    return v >= (fs->fs_type == FS_FAT12 ? 0xFF8u : fs->fs_type == FS_FAT16 ? 0xFFF8u : 0x0FFFFFF8u);
}

// Cycle check of a walk along a cluster chain (Brent's method): the mark
// jumps to the walker after 1, 2, 4, 8 ... steps, so a chain that loops
// meets its mark again within a few rounds of the loop. Constant space, no
// extra FAT reads.
inline void walkStart(DWORD& mark, DWORD& steps, u32 first) {
    mark = first;
    steps = 0;
}
inline bool walkLoops(DWORD& mark, DWORD& steps, u32 next) {
    if (next == mark) return true;
    steps++;
    if ((steps & (steps - 1)) == 0) mark = next;
    return false;
}

// --- dir.cpp ----------------------------------------------------------------
u32 entryCluster(const FATFS* fs, const BYTE* ent);    // as stored
u32 dirCluster(const FATFS* fs, const BYTE* ent);      // FAT32 root cluster read as 0
void setEntryCluster(BYTE* ent, u32 clst);
FRESULT dirSeek(DIR* dp, UINT idx);
FRESULT dirNext(DIR* dp, bool stretch);
FRESULT dirRead(DIR* dp);
FRESULT dirFind(DIR* dp);
FRESULT dirRegister(DIR* dp);
FRESULT dirRemove(DIR* dp);
void getFileInfo(const DIR* dp, FILINFO* fno);
bool isDotEntry(const BYTE* ent);

// --- name.cpp ---------------------------------------------------------------
FRESULT createName(DIR* dp, const TCHAR** path);
bool lfnMatches(const WCHAR* lfn, const BYTE* ent);
bool lfnPick(WCHAR* lfn, const BYTE* ent);
void lfnFill(const WCHAR* lfn, BYTE* ent, BYTE ord, BYTE sum);
BYTE sfnChecksum(const BYTE* sfn);
void numberedName(BYTE* dst, const BYTE* src, const WCHAR* lfn, UINT seq);
UINT lfnLength(const WCHAR* lfn);

// --- path.cpp ---------------------------------------------------------------
FRESULT followPath(DIR* dp, const TCHAR* path);

// --- lock.cpp ---------------------------------------------------------------
enum class Access { read = 0, write = 1, remove = 2 };
FRESULT lockCheck(const FATFS* fs, u32 clu, UINT idx, Access acc);
bool lockHasRoom();
UINT lockAcquire(FATFS* fs, u32 clu, UINT idx, Access acc);   // lock id, 0 when refused
FRESULT lockRelease(UINT id);
void lockClearVolume(const FATFS* fs);

}  // namespace fat

#endif
