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
#include <string.h>
#include <strings.h>

namespace {
constexpr int kFiles = 2;
constexpr int32_t kMountRetryTicks = 2000;  // 10 s at the 5 ms tick
constexpr size_t kFolderMax = 128;  // the folder part of a page name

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

// The long name of the directory entry that the name opened. Only an 8.3
// alias with a numeric tail ("TASKLI~1.SHT") can differ from a long name
// that carries a mark: the long one cannot be kept in 8.3 form, and then the
// alias gets a tail. A look-up by the 8.3 name does not read the long one, so
// that entry is found again in its directory.
extern "C" const char* PageFileName(PageFile*, const char* openedBy) {
    static char longName[_MAX_LFN + 1];
    const char* slash = strrchr(openedBy, '/');
    const char* last = slash != nullptr ? slash + 1 : openedBy;
    if (strchr(last, '~') == nullptr) return openedBy;
    FILINFO info;
    info.lfname = nullptr;
    info.lfsize = 0;
    if (f_stat(openedBy, &info) != FR_OK) return openedBy;
    if (strcasecmp(last, info.fname) != 0) return openedBy;  // a long name with a '~' in it
    char folder[kFolderMax];
    const size_t folderLength = static_cast<size_t>(last - openedBy);
    if (folderLength >= sizeof folder) return openedBy;
    memcpy(folder, openedBy, folderLength);
    folder[folderLength] = '\0';
    DIR dir;
    if (f_opendir(&dir, folder) != FR_OK) return openedBy;
    const char* own = openedBy;
    FILINFO entry;
    entry.lfname = longName;
    entry.lfsize = sizeof longName;
    while (f_readdir(&dir, &entry) == FR_OK && entry.fname[0] != '\0') {
        if (strcmp(entry.fname, info.fname) == 0) {
            if (longName[0] != '\0') own = longName;
            break;
        }
    }
    f_closedir(&dir);
    return own;
}

// FAT matches names in any letter case.
extern "C" int PageNamesCaseless(void) { return 1; }
