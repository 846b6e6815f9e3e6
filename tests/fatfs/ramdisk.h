// RAM disk behind the FAT module for the OS hook scenarios.
#ifndef TESTS_FATFS_RAMDISK_H
#define TESTS_FATFS_RAMDISK_H

#include "ff.h"

// Registers fs for drive 0 and makes a fresh volume on the disk.
FRESULT ramdiskFormat(FATFS* fs);

#endif
