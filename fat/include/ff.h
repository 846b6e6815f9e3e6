/* FAT file-system module: the FatFs R0.10a application interface.
 *
 * FAT12, FAT16 and FAT32 volumes on 512-byte sectors, with or without a
 * partition table (the first FAT partition of the four primary entries is
 * used), long names in code page 437, relative paths, an open-object lock
 * table and per-volume locking through the OS hooks declared at the end.
 * The configuration is in ffconf.h; the disk is reached through diskio.h.
 *
 * The objects below are plain structures the caller allocates; their fields
 * are the module's and are read by callers only where the interface says so
 * (FATFS::n_fatent and FATFS::csize after f_getfree, FIL::fptr/fsize through
 * the f_tell/f_size macros). */
#ifndef VELKOR_FAT_FF_H
#define VELKOR_FAT_FF_H

#include "integer.h"
#include "ffconf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* API strings are code-page chars. */
typedef char TCHAR;
#define _T(x) x
#define _TEXT(x) x

/* Volume work area (one per logical drive). */
typedef struct {
    BYTE    fs_type;        /* FS_FAT12/16/32, 0: not mounted */
    BYTE    drv;            /* physical drive number */
    BYTE    csize;          /* sectors per cluster (1, 2, 4 ... 128) */
    BYTE    n_fats;         /* number of FAT copies (1 or 2) */
    BYTE    wflag;          /* win[] holds unwritten changes */
    BYTE    fsi_flag;       /* bit 0: FSInfo needs writing, bit 7: no FSInfo */
    WORD    id;             /* mount id: objects of an older mount are invalid */
    WORD    n_rootdir;      /* root directory entries (FAT12/16) */
    _SYNC_t sobj;           /* the volume's sync object */
    DWORD   last_clust;     /* last allocated cluster (allocation hint) */
    DWORD   free_clust;     /* free clusters, 0xFFFFFFFF: unknown */
    DWORD   cdir;           /* current directory start cluster, 0: root */
    DWORD   n_fatent;       /* FAT entries: number of clusters + 2 */
    DWORD   fsize;          /* sectors per FAT */
    DWORD   volbase;        /* first sector of the volume */
    DWORD   fatbase;        /* first sector of the first FAT */
    DWORD   dirbase;        /* root directory: first sector (FAT12/16), cluster (FAT32) */
    DWORD   database;       /* first sector of cluster 2 */
    DWORD   winsect;        /* sector held in win[], 0xFFFFFFFF: none */
    DWORD   fsi_sect;       /* FSInfo sector (FAT32) */
    DWORD   n_sect;         /* sectors of the volume */
    BYTE    win[_MAX_SS];   /* window on one sector of FAT, directory or file data */
} FATFS;

/* Open file. Without a private buffer (_FS_TINY): partial sectors go
 * through the volume's window. */
typedef struct {
    FATFS*  fs;             /* volume, 0: not open */
    WORD    id;             /* mount id of the volume when opened */
    BYTE    flag;           /* FA_* mode and FA__WRITTEN */
    BYTE    err;            /* set after a hard error: the file refuses further I/O */
    DWORD   fptr;           /* read/write position */
    DWORD   fsize;          /* file size */
    DWORD   sclust;         /* first cluster, 0: no data */
    DWORD   clust;          /* cluster holding fptr (the one before, at a cluster boundary) */
    DWORD   dsect;          /* sector holding fptr */
    DWORD   dir_sect;       /* sector of the directory entry */
    BYTE*   dir_ptr;        /* entry within win[] once dir_sect is loaded */
    UINT    lockid;         /* lock table entry + 1 */
    DWORD   cl_mark;        /* cycle check of the cluster walk: a cluster seen before */
    DWORD   cl_steps;       /* clusters walked since the walk started */
} FIL;

/* Open directory, also the module's cursor over a directory table. */
typedef struct {
    FATFS*  fs;             /* volume, 0: not open */
    WORD    id;             /* mount id of the volume when opened */
    WORD    index;          /* current entry index */
    DWORD   sclust;         /* table start cluster, 0: root */
    DWORD   clust;          /* current cluster */
    DWORD   sect;           /* current sector, 0: end of table */
    BYTE*   dir;            /* current entry within win[] */
    BYTE*   fn;             /* short name being looked up {name[11], flags} */
    UINT    lockid;         /* lock table entry + 1, 0: none */
    WCHAR*  lfn;            /* long-name work buffer during a call */
    WORD    lfn_idx;        /* index of the first entry of the long name, 0xFFFF: none */
    DWORD   cl_mark;        /* cycle check of the cluster walk */
    DWORD   cl_steps;
} DIR;

/* File information returned by f_readdir and f_stat. */
typedef struct {
    DWORD   fsize;          /* size in bytes */
    WORD    fdate;          /* modification date: bits 15-9 year-1980, 8-5 month, 4-0 day */
    WORD    ftime;          /* modification time: bits 15-11 hour, 10-5 minute, 4-0 second/2 */
    BYTE    fattrib;        /* AM_* attributes */
    TCHAR   fname[13];      /* 8.3 name, "NAME.EXT" with the stored lower-case flags applied */
    TCHAR*  lfname;         /* caller's long-name buffer, or 0 */
    UINT    lfsize;         /* its size in chars */
} FILINFO;

/* Results */
typedef enum {
    FR_OK = 0,              /* (0) done */
    FR_DISK_ERR,            /* (1) the disk layer reported a hard error */
    FR_INT_ERR,             /* (2) inconsistent volume or internal error */
    FR_NOT_READY,           /* (3) the drive cannot work */
    FR_NO_FILE,             /* (4) no such file */
    FR_NO_PATH,             /* (5) no such path */
    FR_INVALID_NAME,        /* (6) the name is not valid */
    FR_DENIED,              /* (7) access denied, or the directory or volume is full */
    FR_EXIST,               /* (8) the name exists already */
    FR_INVALID_OBJECT,      /* (9) the file or directory object is not valid */
    FR_WRITE_PROTECTED,     /* (10) the drive is write protected */
    FR_INVALID_DRIVE,       /* (11) the drive number is not valid */
    FR_NOT_ENABLED,         /* (12) the volume has no work area */
    FR_NO_FILESYSTEM,       /* (13) no valid FAT volume */
    FR_MKFS_ABORTED,        /* (14) f_mkfs stopped on a parameter */
    FR_TIMEOUT,             /* (15) the volume lock was not granted in time */
    FR_LOCKED,              /* (16) refused by the open-object rules */
    FR_NOT_ENOUGH_CORE,     /* (17) no long-name work buffer, or a too small buffer */
    FR_TOO_MANY_OPEN_FILES, /* (18) more than _FS_LOCK open objects */
    FR_INVALID_PARAMETER    /* (19) a parameter is not valid */
} FRESULT;

FRESULT f_mount(FATFS* fs, const TCHAR* path, BYTE opt);
FRESULT f_open(FIL* fp, const TCHAR* path, BYTE mode);
FRESULT f_read(FIL* fp, void* buff, UINT btr, UINT* br);
FRESULT f_write(FIL* fp, const void* buff, UINT btw, UINT* bw);
FRESULT f_lseek(FIL* fp, DWORD ofs);
FRESULT f_sync(FIL* fp);
FRESULT f_close(FIL* fp);
FRESULT f_opendir(DIR* dp, const TCHAR* path);
FRESULT f_closedir(DIR* dp);
FRESULT f_readdir(DIR* dp, FILINFO* fno);
FRESULT f_stat(const TCHAR* path, FILINFO* fno);
FRESULT f_mkdir(const TCHAR* path);
FRESULT f_unlink(const TCHAR* path);
FRESULT f_rename(const TCHAR* path_old, const TCHAR* path_new);
FRESULT f_chmod(const TCHAR* path, BYTE value, BYTE mask);
FRESULT f_chdir(const TCHAR* path);
FRESULT f_getcwd(TCHAR* buff, UINT len);
FRESULT f_getfree(const TCHAR* path, DWORD* nclst, FATFS** fatfs);
FRESULT f_mkfs(const TCHAR* path, BYTE sfd, UINT au);

#define f_eof(fp)   (((fp)->fptr == (fp)->fsize) ? 1 : 0)
#define f_error(fp) ((fp)->err)
#define f_tell(fp)  ((fp)->fptr)
#define f_size(fp)  ((fp)->fsize)

/* Supplied by the application: the current time as a FAT time stamp,
 * bits 31-25 year-1980, 24-21 month, 20-16 day, 15-11 hour, 10-5 minute,
 * 4-0 second/2. */
DWORD get_fattime(void);

/* Code conversion of long names: dir 1 converts a code-page char to
 * Unicode, dir 0 Unicode to the code page; 0 when there is none. */
WCHAR ff_convert(WCHAR chr, UINT dir);
WCHAR ff_wtoupper(WCHAR chr);

/* Supplied by the OS layer. The long-name work buffer ((_MAX_LFN + 1) * 2
 * bytes) is taken and given back once per call that handles names. */
void* ff_memalloc(UINT msize);
void ff_memfree(void* mblock);

/* Supplied by the OS layer: the volume's sync object. Created when a work
 * area is registered by f_mount, deleted when it is unregistered or
 * replaced; requested and released once around every call on the volume.
 * Results: non-zero for success. */
int ff_cre_syncobj(BYTE vol, _SYNC_t* sobj);
int ff_req_grant(_SYNC_t sobj);
void ff_rel_grant(_SYNC_t sobj);
int ff_del_syncobj(_SYNC_t sobj);

/* Open modes and file status flags (FIL::flag) */
#define FA_READ             0x01
#define FA_OPEN_EXISTING    0x00
#define FA_WRITE            0x02
#define FA_CREATE_NEW       0x04
#define FA_CREATE_ALWAYS    0x08
#define FA_OPEN_ALWAYS      0x10
#define FA__WRITTEN         0x20
#define FA__DIRTY           0x40

/* FAT types (FATFS::fs_type) */
#define FS_FAT12    1
#define FS_FAT16    2
#define FS_FAT32    3

/* Attribute bits of directory entries */
#define AM_RDO  0x01    /* read only */
#define AM_HID  0x02    /* hidden */
#define AM_SYS  0x04    /* system */
#define AM_VOL  0x08    /* volume label */
#define AM_LFN  0x0F    /* long-name entry */
#define AM_DIR  0x10    /* directory */
#define AM_ARC  0x20    /* archive */
#define AM_MASK 0x3F

#ifdef __cplusplus
}
#endif

#endif
