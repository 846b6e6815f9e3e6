// Page store on the FAT volume of the SD card: pages are read from the root
// of drive 0 with FatFs, through the volume the server task registered.
//
// Two files can be open at once, the page being sent and a file it includes;
// their objects are static so that the server task's stack holds none.
#include "PageStore.h"

#include "CGI_SSI.h"
#include "WebConsole.h"

#include "Velkor.h"
#include "ff.h"

#include <stdio.h>

namespace {
constexpr int kFiles = 2;
constexpr int32_t kMountRetryTicks = 2000;  // 10 s at the 5 ms tick

// The server's own volume object: registering it for drive "0" replaces the
// demo's start-up registration, and every page is read through it.
FATFS g_FileSys;
} // namespace

// The sleep is taken with the console lock held, so the error lines stay
// together with the wait they announce; other tasks that print wait too.
extern "C" void PageStoreStart(void) {
    bool failedBefore = false;
    for (;;) {
        FRESULT r = f_mount(&g_FileSys, "0", 1);
        WEBconsoleLock();
        if (r != FR_OK) {
            puts("**** ERROR: Failed to mount the SD/MMC card");
            puts("            Retrying in 10 s");
            TSKsleep(kMountRetryTicks);
            failedBefore = true;
        } else if (failedBefore) {
            puts("\n*** OK: SD/MMC card mounted\n");
        }
        WEBconsoleUnlock();
        if (r == FR_OK) return;
    }
}

struct PageFile {
    FIL fil;
    bool used;
};

namespace {
PageFile g_files[kFiles];
} // namespace

extern "C" PageFile* PageOpen(const char* name) {
    if (!PageNameSafe(name)) return nullptr;
    for (PageFile& f : g_files) {
        if (f.used) continue;
        if (f_open(&f.fil, name, FA_READ) != FR_OK) return nullptr;
        f.used = true;
        return &f;
    }
    return nullptr;
}

extern "C" int PageRead(PageFile* file, char* buf, int count) {
    UINT got = 0;
    if (count <= 0 || f_read(&file->fil, buf, static_cast<UINT>(count), &got) != FR_OK) return 0;
    return static_cast<int>(got);
}

extern "C" void PageClose(PageFile* file) {
    f_close(&file->fil);
    file->used = false;
}

// FAT matches names in any letter case.
extern "C" int PageNamesCaseless(void) { return 1; }
