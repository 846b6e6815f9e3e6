// Test side of the FAT module's outside interfaces: a RAM disk behind
// diskio.h with sector counters and fault injection, the OS hooks (sync
// objects and the long-name buffer) with call counters, and get_fattime.
#ifndef VELKOR_TESTS_FAT_DISK_H
#define VELKOR_TESTS_FAT_DISK_H

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "ff.h"

namespace fattest {

inline constexpr uint32_t kSector = 512;
inline constexpr uint32_t kTornBytes = 256;     // what a torn sector write leaves of the new sector

// How the write that reaches Disk::failWritesAfter ends. In each case nothing
// from that sector on reaches the medium, and every later write fails too:
// the limit stays at 0 and the fault becomes `refuse` until a test sets them
// again.
enum class WriteFault {
    refuse,     // the call fails whole, none of its sectors written: a card that answers with an error
    cut,        // the call's sectors before the limit are written, then the power is gone
    tear,       // as cut, and the sector at the limit is written only for its first kTornBytes bytes
};

// A zero-filled byte buffer whose untouched pages are never faulted in
// (calloc), so a large medium costs only what is written to it.
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer& o) { *this = o; }
    Buffer& operator=(const Buffer& o);
    ~Buffer() { std::free(data_); }
    void assign(size_t n);          // n zero bytes
    void clear() { assign(0); }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t* begin() { return data_; }
    uint8_t* end() { return data_ + size_; }
    uint8_t& operator[](size_t i) { return data_[i]; }
    void swap(Buffer& o) { std::swap(data_, o.data_); std::swap(size_, o.size_); }
private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

struct Disk {
    Buffer image;                   // the medium, a whole number of sectors
    bool present = true;            // false: disk_initialize fails, disk_status reports no disk
    bool protect = false;           // STA_PROTECT
    bool initialized = false;
    uint32_t blockSize = 1;         // GET_BLOCK_SIZE
    uint64_t sectorsRead = 0, sectorsWritten = 0;
    uint64_t readCalls = 0, writeCalls = 0;
    int64_t failWritesAfter = -1;   // >= 0: writes fail once this many more sectors were written
    WriteFault writeFault = WriteFault::refuse;
    int64_t failReadsAfter = -1;
    bool outOfRange = false;        // a request went past the end of the medium
    std::vector<uint32_t> writtenSectors;   // every sector written, in order (when recording), torn ones too
    bool record = false;

    uint32_t sectors() const { return uint32_t(image.size() / kSector); }
    void resize(uint32_t nsect) { image.assign(size_t(nsect) * kSector); }
    void load(const std::string& path);
    // The medium from sector `first` on (a partition's volume alone, for
    // fsck.fat) as a sparse image file; saveSectors writes only the sectors
    // listed into such a file, made by save, that holds the rest already.
    void save(const std::string& path, uint32_t first = 0) const;
    void saveSectors(const std::string& path, const std::vector<uint32_t>& sectors, uint32_t first = 0) const;
    void resetCounters() { sectorsRead = sectorsWritten = readCalls = writeCalls = 0; writtenSectors.clear(); }
};

struct Hooks {
    int created = 0, deleted = 0, requested = 0, released = 0;
    int held = 0;                   // grants requested and not released
    int maxHeld = 0;
    bool failCreate = false;        // ff_cre_syncobj answers 0
    bool failDelete = false;        // ff_del_syncobj answers 0
    bool refuseGrant = false;       // ff_req_grant answers 0 (time-out)
    int allocs = 0, frees = 0;
    bool failAlloc = false;         // ff_memalloc answers NULL
    int outstanding = 0;            // blocks allocated and not freed
    std::vector<void*> liveObjects; // sync objects created and not deleted
};

Disk& disk();
Hooks& hooks();
void resetAll();                     // fresh disk state and hooks (the disk image is kept)

inline constexpr DWORD kFatTime = (DWORD(34) << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 15u;   // 2014-06-15 13:45:30

}  // namespace fattest

#endif
