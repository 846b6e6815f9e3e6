// libFuzzer target: the FAT module over an arbitrary volume image.
//
// Input: a little-endian 32-bit sector count of the disk, then records of a
// 32-bit sector number and 512 bytes of that sector; sectors without a
// record read as zeros. The target mounts the image, walks its directories,
// reads its files, then creates, writes, renames and removes objects. It
// must never crash, hang, leak the volume's grant or the name buffer, or
// touch a sector outside the disk without the disk refusing it.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "diskio.h"
#include "fuzz_hooks.h"
#include "ff.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr size_t kMaxWritten = 4096;    // sectors a run may add beyond its input

struct FuzzDisk {
    uint32_t count = 0;
    std::map<uint32_t, std::array<uint8_t, kSector>> sectors;
} g_Disk;

using fuzzfat::check;
using fuzzfat::g_Blocks;
using fuzzfat::g_Held;
using fuzzfat::g_Live;

void walk(const std::string& dir, int depth) {
    DIR d;
    if (f_opendir(&d, dir.c_str()) != FR_OK) return;
    char lfn[256];
    for (int n = 0; n < 64; n++) {
        FILINFO fi{};
        fi.lfname = lfn;
        fi.lfsize = sizeof lfn;
        if (f_readdir(&d, &fi) != FR_OK || !fi.fname[0]) break;
        check(std::strlen(fi.fname) <= 12 && std::strlen(lfn) < sizeof lfn);
        if (fi.fname[0] == '.') continue;
        const std::string path = dir + "/" + (lfn[0] ? lfn : fi.fname);
        if (fi.fattrib & AM_DIR) {
            if (depth < 3) walk(path, depth + 1);
            continue;
        }
        FIL f;
        if (f_open(&f, path.c_str(), FA_READ) != FR_OK) continue;
        static uint8_t buf[3000];
        UINT br;
        for (int i = 0; i < 24 && f_read(&f, buf, sizeof buf, &br) == FR_OK && br; i++) {
        }
        f_lseek(&f, f.fsize / 2);
        f_read(&f, buf, 100, &br);
        f_close(&f);
    }
    f_closedir(&d);
}

}  // namespace

extern "C" DSTATUS disk_initialize(BYTE pdrv) { return pdrv == 0 ? 0 : STA_NOINIT; }
extern "C" DSTATUS disk_status(BYTE pdrv) { return pdrv == 0 ? 0 : STA_NOINIT; }

extern "C" DRESULT disk_read(BYTE, BYTE* buff, DWORD sector, UINT count) {
    if (count == 0 || uint64_t(sector) + count > g_Disk.count) return RES_PARERR;
    for (UINT i = 0; i < count; i++) {
        auto it = g_Disk.sectors.find(uint32_t(sector + i));
        if (it == g_Disk.sectors.end()) std::memset(buff + i * kSector, 0, kSector);
        else std::memcpy(buff + i * kSector, it->second.data(), kSector);
    }
    return RES_OK;
}

extern "C" DRESULT disk_write(BYTE, const BYTE* buff, DWORD sector, UINT count) {
    if (count == 0 || uint64_t(sector) + count > g_Disk.count) return RES_PARERR;
    if (g_Disk.sectors.size() + count > kMaxWritten) return RES_ERROR;   // the disk is "worn out"
    for (UINT i = 0; i < count; i++) std::memcpy(g_Disk.sectors[uint32_t(sector + i)].data(), buff + i * kSector, kSector);
    return RES_OK;
}

extern "C" DRESULT disk_ioctl(BYTE, BYTE cmd, void* buff) {
    switch (cmd) {
    case CTRL_SYNC: return RES_OK;
    case GET_SECTOR_COUNT: *static_cast<DWORD*>(buff) = g_Disk.count; return RES_OK;
    case GET_SECTOR_SIZE: *static_cast<WORD*>(buff) = kSector; return RES_OK;
    case GET_BLOCK_SIZE: *static_cast<DWORD*>(buff) = 1; return RES_OK;
    default: return RES_PARERR;
    }
}


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    g_Disk = FuzzDisk{};
    uint32_t count;
    std::memcpy(&count, data, 4);
    g_Disk.count = count % (1u << 24) + 1;
    for (size_t at = 4; at + 4 + kSector <= size; at += 4 + kSector) {
        uint32_t s;
        std::memcpy(&s, data + at, 4);
        if (s < g_Disk.count) std::memcpy(g_Disk.sectors[s].data(), data + at + 4, kSector);
    }
    static FATFS fs;
    if (f_mount(&fs, "", 1) == FR_OK) {
        walk("", 0);
        DWORD nfree;
        FATFS* vol;
        f_getfree("", &nfree, &vol);
        FIL f;
        if (f_open(&f, "Fuzz output file.txt", FA_WRITE | FA_OPEN_ALWAYS) == FR_OK) {
            static const char text[5000] = "fuzz";
            UINT bw;
            f_lseek(&f, f.fsize);
            f_write(&f, text, sizeof text, &bw);
            f_write(&f, text, 100, &bw);
            f_close(&f);
        }
        f_mkdir("fz");
        f_rename("Fuzz output file.txt", "fz/moved.txt");
        f_chdir("fz");
        char cwd[64];
        f_getcwd(cwd, sizeof cwd);
        f_chdir("..");
        f_unlink("fz/moved.txt");
        f_unlink("fz");
        walk("", 0);
    }
    f_mount(nullptr, "", 0);
    check(g_Held == 0 && g_Blocks == 0 && g_Live == 0);
    return 0;
}
