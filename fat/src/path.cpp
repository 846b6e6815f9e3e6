// Path resolution: from the root ("/..." or "\...") or the current
// directory, one segment at a time. "." and ".." are the directory's own
// entries; ".." of the root does not exist and so stays at the root.
//
// On success dp->dir is the entry of the last segment, or null when the path
// names the starting directory itself ("" or "/" or ".." at the root); then
// dp->sclust is that directory. FR_NO_FILE means the last segment was not
// found but its directory was (dp is left where a new entry would go);
// FR_NO_PATH means a directory on the way is missing.
#include "fat_internal.h"

namespace fat {

NameBuffer::~NameBuffer() {
    if (dir_) {
        dir_->lfn = nullptr;
        dir_->fn = nullptr;
    }
    if (lfn_) ff_memfree(lfn_);
}

FRESULT NameBuffer::attach(DIR& dp) {
    if (!lfn_) lfn_ = static_cast<WCHAR*>(ff_memalloc(kLfnBufferChars * sizeof(WCHAR)));
    if (!lfn_) return FR_NOT_ENOUGH_CORE;
    dir_ = &dp;
    dp.lfn = lfn_;
    dp.fn = sfn_;
    return FR_OK;
}

FRESULT followPath(DIR* dp, const TCHAR* path) {
    FATFS* fs = dp->fs;
    if (*path == '/' || *path == '\\') {
        while (*path == '/' || *path == '\\') path++;
        dp->sclust = 0;
    } else {
        dp->sclust = fs->cdir;
    }
    if (BYTE(*path) < ' ') {
        if (*path) return FR_INVALID_NAME;
        const FRESULT r = dirSeek(dp, 0);
        dp->dir = nullptr;
        return r;
    }
    FRESULT r;
    for (;;) {
        r = createName(dp, &path);
        if (r != FR_OK) break;
        r = dirFind(dp);
        const BYTE ns = dp->fn[11];
        if (r != FR_OK) {
            if (r == FR_NO_FILE) {
                if (ns & kNameDot) {          // no dot entry: this is the root
                    dp->sclust = 0;
                    dp->dir = nullptr;
                    if (!(ns & kNameLast)) continue;
                    r = FR_OK;
                } else if (!(ns & kNameLast)) {
                    r = FR_NO_PATH;
                }
            }
            break;
        }
        if (ns & kNameLast) break;
        if (!(dp->dir[ent::Attr] & AM_DIR)) {
            r = FR_NO_PATH;
            break;
        }
        dp->sclust = dirCluster(fs, dp->dir);
    }
    return r;
}

}  // namespace fat
