// The page image's open-file pool over lwIP's web file-system module.
#include "PageFs.h"

namespace {

// One slot of the pool: used marks it taken between fs_open and fs_close.
struct Entry {
    struct fs_file file;
    bool used;
};

Entry g_entries[WEBFS_FILES];

} // namespace

struct fs_file* webfs::fs_open(const char* name) {
    for (Entry& e : g_entries) {
        if (e.used) continue;
        // Only the first free entry is tried: if the name does not open, null is returned and the
        // entry stays free.
        if (::fs_open(&e.file, name) != ERR_OK) return nullptr;
        e.used = true;
        return &e.file;
    }
    return nullptr;
}

int webfs::fs_read(struct fs_file* file, char* buffer, int count) { return ::fs_read(file, buffer, count); }

void webfs::fs_close(struct fs_file* file) {
    for (Entry& e : g_entries) {
        // A pointer outside the pool, or one already given back, matches nothing, so the call does
        // nothing.
        if (&e.file == file && e.used) {
            ::fs_close(file);
            e.used = false;
            return;
        }
    }
}

int webfs::fs_in_use() {
    int n = 0;
    for (const Entry& e : g_entries) n += e.used ? 1 : 0;
    return n;
}
