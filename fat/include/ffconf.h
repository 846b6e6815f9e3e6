/* Configuration of the FAT file-system module.
 *
 * One header holds every option under its FatFs R0.10a name. The values are
 * the ones this system is built with; the implementation checks at compile
 * time that it supports them (fat/src/fat_config.h), so change them only
 * together with the code. */
#ifndef VELKOR_FAT_FFCONF_H
#define VELKOR_FAT_FFCONF_H

#define _FFCONF         29000   /* revision of this configuration layout */

/* Function set */
#define _FS_TINY        1       /* 1: files share the volume window, FIL has no sector buffer */
#define _FS_READONLY    0       /* 0: read and write */
#define _FS_MINIMIZE    0       /* 0: every basic function */
#define _USE_STRFUNC    0       /* no f_gets/f_puts/f_printf */
#define _USE_MKFS       1       /* f_mkfs is provided */
#define _USE_FASTSEEK   0
#define _USE_LABEL      0
#define _USE_FORWARD    0

/* Names */
#define _CODE_PAGE      437     /* OEM code page of short names and of the API's char strings */
#define _USE_LFN        3       /* long names; work buffer from ff_memalloc for each call */
#define _MAX_LFN        255     /* longest long name, in UTF-16 units */
#define _LFN_UNICODE    0       /* API strings are code-page chars, not UTF-16 */
#define _FS_RPATH       2       /* relative paths, f_chdir and f_getcwd */

/* Drives */
#define _VOLUMES        1       /* one logical drive, "0:" */
#define _STR_VOLUME_ID  0       /* drive ids are digits only */
#define _MULTI_PARTITION 0      /* a volume is the first FAT partition, or the whole disk */
#define _MAX_SS         512     /* sector size; only 512-byte sectors */
#define _USE_ERASE      0
#define _FS_NOFSINFO    0       /* trust the FAT32 FSInfo free count when it is plausible */

/* System */
#define _WORD_ACCESS    0       /* byte-wise access to on-disk fields */
#define _FS_LOCK        8       /* open-object lock table entries */
#define _FS_REENTRANT   1       /* one sync object per volume, through the ff_* OS hooks */
#define _FS_TIMEOUT     1000    /* volume lock time-out in ticks, for the OS hooks */
#define _SYNC_t         void*   /* sync object: a mutex pointer or an osMutexId */

#endif
