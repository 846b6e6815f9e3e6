/* Disk interface of the FAT file-system module.
 *
 * The module reaches its medium only through these five functions, which the
 * board (or a test) supplies. Sectors are 512 bytes; a physical drive is a
 * small number (the system has one, drive 0). The module calls them while it
 * holds the volume's lock, so they need no locking of their own. */
#ifndef VELKOR_FAT_DISKIO_H
#define VELKOR_FAT_DISKIO_H

#include "integer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define _USE_WRITE  1
#define _USE_IOCTL  1

typedef BYTE DSTATUS;

typedef enum {
    RES_OK = 0,     /* 0: done */
    RES_ERROR,      /* 1: read/write error */
    RES_WRPRT,      /* 2: write protected */
    RES_NOTRDY,     /* 3: not ready */
    RES_PARERR      /* 4: invalid parameter */
} DRESULT;

DSTATUS disk_initialize(BYTE pdrv);
DSTATUS disk_status(BYTE pdrv);
DRESULT disk_read(BYTE pdrv, BYTE* buff, DWORD sector, UINT count);
DRESULT disk_write(BYTE pdrv, const BYTE* buff, DWORD sector, UINT count);
DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void* buff);

/* Disk status bits */
#define STA_NOINIT      0x01    /* not initialised */
#define STA_NODISK      0x02    /* no medium */
#define STA_PROTECT     0x04    /* write protected */

/* disk_ioctl commands used by the module */
#define CTRL_SYNC           0   /* finish pending writes */
#define GET_SECTOR_COUNT    1   /* DWORD: number of sectors */
#define GET_SECTOR_SIZE     2   /* WORD: sector size */
#define GET_BLOCK_SIZE      3   /* DWORD: erase block size in sectors */
#define CTRL_ERASE_SECTOR   4   /* DWORD[2]: first and last sector to erase */

/* Other generic commands */
#define CTRL_POWER          5
#define CTRL_LOCK           6
#define CTRL_EJECT          7
#define CTRL_FORMAT         8

/* MMC/SD card commands */
#define MMC_GET_TYPE        10
#define MMC_GET_CSD         11
#define MMC_GET_CID         12
#define MMC_GET_OCR         13
#define MMC_GET_SDSTAT      14

/* ATA/CF commands */
#define ATA_GET_REV         20
#define ATA_GET_MODEL       21
#define ATA_GET_SN          22

#ifdef __cplusplus
}
#endif

#endif
