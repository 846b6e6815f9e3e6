// A 256 KB RAM disk for the FAT hook scenarios, formatted on first use.
#include "ramdisk.h"

#include "diskio.h"
#include "ff.h"

#include <cstring>

namespace {
// 512 sectors of 512 bytes each make the 256 KB store; reads, writes and GET_SECTOR_COUNT are all
// bounded by this count.
constexpr DWORD kSectors = 512;
BYTE g_disk[kSectors * 512];
} // namespace

// Only drive 0 exists; any other drive number reports itself as not initialised.
extern "C" DSTATUS disk_initialize(BYTE pdrv) { return pdrv == 0 ? 0 : STA_NOINIT; }
extern "C" DSTATUS disk_status(BYTE pdrv) { return pdrv == 0 ? 0 : STA_NOINIT; }

extern "C" DRESULT disk_read(BYTE pdrv, BYTE* buff, DWORD sector, UINT count) {
    // Rejects a transfer that would run past the end. For example, sector 510 with count 3 gives
    // 513, which is more than 512.
    if (pdrv != 0 || sector + count > kSectors) return RES_PARERR;
    std::memcpy(buff, &g_disk[sector * 512], count * 512);
    return RES_OK;
}

extern "C" DRESULT disk_write(BYTE pdrv, const BYTE* buff, DWORD sector, UINT count) {
    if (pdrv != 0 || sector + count > kSectors) return RES_PARERR;
    std::memcpy(&g_disk[sector * 512], buff, count * 512);
    return RES_OK;
}

extern "C" DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void* buff) {
    if (pdrv != 0) return RES_PARERR;
    switch (cmd) {
    case CTRL_SYNC: return RES_OK;
    case GET_SECTOR_COUNT: *static_cast<DWORD*>(buff) = kSectors; return RES_OK;
    case GET_SECTOR_SIZE: *static_cast<WORD*>(buff) = 512; return RES_OK;
    case GET_BLOCK_SIZE: *static_cast<DWORD*>(buff) = 1; return RES_OK;
    default: return RES_PARERR;
    }
}

// Packs a FAT timestamp with years since 1980 from bit 25, the month from bit 21 and the day from
// bit 16; the time of day is always zero.
extern "C" DWORD get_fattime(void) { return (DWORD(2026 - 1980) << 25) | (DWORD(12) << 21) | (DWORD(15) << 16); }

FRESULT ramdiskFormat(FATFS* fs) {
    // Mounting with option 0 only registers fs for drive 0 without reading the disk, so f_mkfs can
    // then lay a fresh volume over whatever the array holds.
    FRESULT r = f_mount(fs, "", 0);
    if (r != FR_OK) return r;
    return f_mkfs("", 0, 0);
}
