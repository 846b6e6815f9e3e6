// Page store on the read-only page image linked into the firmware.
#include "PageStore.h"

#include "CGI_SSI.h"
#include "PageFs.h"

// Linked into the firmware: nothing to mount.
extern "C" void PageStoreStart(void) {}

// A PageFile is the module's fs_file itself.
extern "C" PageFile* PageOpen(const char* name) {
    if (!PageNameSafe(name)) return nullptr;
    struct fs_file* f = webfs::fs_open(name);
    if (f == nullptr) return nullptr;
    f->index = 0;  // the module leaves the position at the end
    return reinterpret_cast<PageFile*>(f);
}

extern "C" int PageRead(PageFile* file, char* buf, int count) {
    if (count <= 0) return 0;
    int n = webfs::fs_read(reinterpret_cast<struct fs_file*>(file), buf, count);
    return n < 0 ? 0 : n;
}

extern "C" void PageClose(PageFile* file) { webfs::fs_close(reinterpret_cast<struct fs_file*>(file)); }

// The image knows each file by one name only.
extern "C" const char* PageFileName(PageFile*, const char* openedBy) { return openedBy; }

// Look-up in the image is exact.
extern "C" int PageNamesCaseless(void) { return 0; }
