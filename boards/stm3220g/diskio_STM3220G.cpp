// Disk layer of the FAT module on the STM3220G-EVAL's micro SD card, and the
// FAT time stamp from the chip's real-time clock.
//
// One drive, number 0, of 512-byte sectors, over the board's SD card driver.
// The FAT module calls these with its volume lock held, so only one task is
// inside at a time. Transfers are DMA transfers straight into the module's
// buffer, one command sequence per call, ended by the driver's SDIO and DMA
// interrupt routines, which the program installs in G_OSisrTbl (slots 50 and
// 60); disk_initialize enables them in the NVIC.
//
// The calling task busy-waits for the end of a transfer and then for the
// card's transfer state. That second wait ends on a card that reports an
// error state (one pulled out during the transfer) and is bounded as well, so
// a card that stays busy fails the call with RES_ERROR instead of hanging it.
// disk_status asks the card whether it is still there (SD_Detect), so a card
// that was pulled or changed is noticed at the next call of the FAT module.
// Sectors are addressed as 64-bit byte addresses, so the whole capacity that
// GET_SECTOR_COUNT reports is reachable.
#include "diskio.h"
#include "ff.h"

#include "stm322xg_eval_sdio_sd.h"
#include "stm32f2xx_rtc.h"
#include "stm32f2xx_stdperiph.h"

namespace {

constexpr uint32_t kSectorSize = 512;
// Status queries while the card stays busy after a transfer: each is a
// command round trip, so this is seconds, beyond any card's programming time.
constexpr uint32_t kBusyPolls = 1000000;

uint32_t g_WasInit;

bool usable(BYTE drive) { return drive == 0 && g_WasInit != 0; }

bool waitTransferState() {
    for (uint32_t i = 0; i < kBusyPolls; ++i) {
        switch (SD_GetStatus()) {
        case SD_TRANSFER_OK: return true;
        case SD_TRANSFER_BUSY: break;
        default: return false;
        }
    }
    return false;
}

} // namespace

extern "C" {

DSTATUS disk_initialize(BYTE) {
    NVIC_PriorityGroupConfig(NVIC_PriorityGroup_1);
    NVIC_InitTypeDef nvic{SDIO_IRQn, 0, 0, ENABLE};
    NVIC_Init(&nvic);
    nvic = {DMA2_Stream3_IRQn, 1, 0, ENABLE};
    NVIC_Init(&nvic);
    g_WasInit = SD_Init() == SD_OK ? 1 : 0;
    return g_WasInit ? 0 : STA_NOINIT;
}

// A card pulled out after its initialisation is reported gone (not
// initialised, no medium): the FAT module then mounts again, and fails as a
// drive that is not ready, instead of answering from the sectors it still
// holds of a card that is no longer there.
DSTATUS disk_status(BYTE drive) {
    if (!usable(drive)) return STA_NOINIT;
    return SD_Detect() == SD_PRESENT ? 0 : STA_NOINIT | STA_NODISK;
}

DRESULT disk_read(BYTE drive, BYTE* buffer, DWORD sector, UINT count) {
    if (!usable(drive)) return RES_PARERR;
    SD_ReadMultiBlocks(buffer, static_cast<uint64_t>(sector) * kSectorSize, kSectorSize, count);
    const SD_Error r = SD_WaitReadOperation();
    const bool ready = waitTransferState();
    return r == SD_OK && ready ? RES_OK : RES_ERROR;
}

DRESULT disk_write(BYTE drive, const BYTE* buffer, DWORD sector, UINT count) {
    if (!usable(drive)) return RES_PARERR;
    SD_WriteMultiBlocks(buffer, static_cast<uint64_t>(sector) * kSectorSize, kSectorSize, count);
    const SD_Error r = SD_WaitWriteOperation();
    const bool ready = waitTransferState();
    return r == SD_OK && ready ? RES_OK : RES_ERROR;
}

DRESULT disk_ioctl(BYTE drive, BYTE command, void* buffer) {
    if (!usable(drive)) return RES_NOTRDY;
    SD_CardInfo info{};
    SD_GetCardInfo(&info);
    switch (command) {
    case CTRL_SYNC: return RES_OK;  // every write has finished when disk_write returns
    case GET_SECTOR_COUNT:
        *static_cast<DWORD*>(buffer) = static_cast<DWORD>(info.CardCapacity / kSectorSize);
        return RES_OK;
    case GET_SECTOR_SIZE: *static_cast<WORD*>(buffer) = kSectorSize; return RES_OK;
    case GET_BLOCK_SIZE: *static_cast<DWORD*>(buffer) = info.CardBlockSize / kSectorSize; return RES_OK;
    case CTRL_ERASE_SECTOR: return RES_ERROR;
    default: return RES_PARERR;
    }
}

// Year 0-99 of the RTC is 2000-2099, so the FAT year (from 1980) is year + 20.
DWORD get_fattime(void) {
    RTC_TimeTypeDef time;
    RTC_DateTypeDef date;
    RTC_GetTime(RTC_Format_BIN, &time);
    RTC_GetDate(RTC_Format_BIN, &date);
    return (static_cast<DWORD>(date.RTC_Year) + 20) << 25 | static_cast<DWORD>(date.RTC_Month) << 21 |
           static_cast<DWORD>(date.RTC_Date) << 16 | static_cast<DWORD>(time.RTC_Hours) << 11 |
           static_cast<DWORD>(time.RTC_Minutes) << 5 | static_cast<DWORD>(time.RTC_Seconds) >> 1;
}

} // extern "C"
