// File access: open, read, write, seek, sync, close.
//
// Whole sectors move directly between the disk and the caller's buffer;
// only the partial sectors at either end of a transfer pass through the
// volume window (a FIL has no buffer of its own). A hard error sets
// FIL::err, after which the file refuses reads and writes with that code;
// closing it still records what was written, once the disk takes writes.
// A full volume ends a write early with FR_OK and fewer bytes written, the
// file's size and chain staying consistent.
//
// Inside the file's data (below its size) the chain is followed, and must
// go on; past it the chain is never followed: a cut can leave it longer
// than the size, leading into a cluster that was free and may since be
// another file's (docs/fat.md), so a new cluster is linked in its place.
#include "fat_internal.h"

namespace fat {
namespace {

FRESULT abortFile(FIL* fp, FRESULT r) {
    fp->err = BYTE(r);
    return r;
}

FRESULT validateFile(Session& s, FIL* fp) {
    if (!fp) return FR_INVALID_OBJECT;
    return validateObject(s, fp->fs, fp->id);
}

// Writes the directory entry of a file that has changed. After a failed
// write the chain may reach past the data that was written (a cluster taken
// for the sectors that did not go out): those clusters are given back first,
// so that the entry and its chain agree on what the file holds.
FRESULT syncFile(FIL* fp) {
    if (!(fp->flag & FA__WRITTEN)) return FR_OK;
    FATFS* fs = fp->fs;
    FRESULT r;
    if (fp->err == FR_DISK_ERR && fp->sclust != 0) {
        const u32 keep = u32((uint64_t(fp->fsize) + clusterBytes(fs) - 1) / clusterBytes(fs));
        if ((r = trimChain(fs, u32(fp->sclust), keep)) != FR_OK) return r;
        if (keep == 0) fp->sclust = 0;
    }
    r = moveWindow(fs, u32(fp->dir_sect));
    if (r != FR_OK) return r;
    BYTE* e = fp->dir_ptr;
    e[ent::Attr] |= AM_ARC;
    st32(e + ent::FileSize, u32(fp->fsize));
    setEntryCluster(e, u32(fp->sclust));
    const u32 tm = u32(get_fattime());
    st32(e + ent::WrtTime, tm);
    st16(e + ent::LstAccDate, tm >> 16);
    fs->wflag = 1;
    // Changed until the entry is on the card: after a failed sync the next
    // one (f_close's too) writes it again instead of answering FR_OK.
    r = syncVolume(fs);
    if (r == FR_OK) fp->flag &= BYTE(~FA__WRITTEN);
    return r;
}

// True when the window holds a sector of [sect, sect + n).
bool windowIn(const FATFS* fs, u32 sect, UINT n) {
    return fs->winsect != kNoSector && fs->winsect >= sect && fs->winsect - sect < n;
}

}  // namespace
}  // namespace fat

using namespace fat;

extern "C" FRESULT f_open(FIL* fp, const TCHAR* path, BYTE mode) {
    if (!fp) return FR_INVALID_OBJECT;
    fp->fs = nullptr;
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW;
    const BYTE creating = mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW);
    const Access acc = (mode & ~FA_READ) ? Access::write : Access::read;
    Session s;
    FRESULT r = openVolume(s, &path, acc == Access::write);
    if (r != FR_OK) return r;
    FATFS* fs = s.fs();
    DIR dj{};
    dj.fs = fs;
    NameBuffer nb;
    if ((r = nb.attach(dj)) != FR_OK) return r;
    r = followPath(&dj, path);
    BYTE* dir = dj.dir;
    if (r == FR_OK) r = dir ? lockCheck(fs, u32(dj.sclust), dj.index, acc) : FR_INVALID_NAME;

    if (creating) {
        if (r != FR_OK) {
            if (r == FR_NO_FILE) r = lockHasRoom() ? dirRegister(&dj) : FR_TOO_MANY_OPEN_FILES;
            mode |= FA_CREATE_ALWAYS;
            dir = dj.dir;
        } else if (dir[ent::Attr] & (AM_RDO | AM_DIR)) {
            r = FR_DENIED;
        } else if (mode & FA_CREATE_NEW) {
            r = FR_EXIST;
        }
        if (r == FR_OK && (mode & FA_CREATE_ALWAYS)) {
            // New, or truncated to nothing: the old chain is given back.
            st32(dir + ent::CrtTime, u32(get_fattime()));
            dir[ent::Attr] = 0;
            st32(dir + ent::FileSize, 0);
            const u32 cl = entryCluster(fs, dir);
            setEntryCluster(dir, 0);
            fs->wflag = 1;
            if (cl) {
                const u32 dsect = u32(fs->winsect);
                r = removeChain(fs, cl);
                if (r == FR_OK) {
                    fs->last_clust = cl - 1;
                    r = moveWindow(fs, dsect);
                }
            }
        }
    } else if (r == FR_OK) {
        if (dir[ent::Attr] & AM_DIR) {
            r = FR_NO_FILE;
        } else if ((mode & FA_WRITE) && (dir[ent::Attr] & AM_RDO)) {
            r = FR_DENIED;
        }
    }
    if (r == FR_OK) {
        const u32 size = ld32(dir + ent::FileSize);
        const uint64_t room = uint64_t(fs->n_fatent - 2) * clusterBytes(fs);
        if (size > room) r = FR_INT_ERR;       // more data than the volume can hold
    }
    if (r == FR_OK) {
        fp->lockid = lockAcquire(fs, u32(dj.sclust), dj.index, acc);
        if (!fp->lockid) r = FR_INT_ERR;
    }
    if (r != FR_OK) return r;
    fp->flag = (mode & FA_CREATE_ALWAYS) ? BYTE(mode | FA__WRITTEN) : mode;
    fp->err = 0;
    fp->dir_sect = fs->winsect;
    fp->dir_ptr = dir;
    fp->sclust = entryCluster(fs, dir);
    fp->fsize = ld32(dir + ent::FileSize);
    fp->fptr = 0;
    fp->clust = 0;
    fp->dsect = 0;
    fp->cl_mark = 0;
    fp->cl_steps = 0;
    fp->id = fs->id;
    fp->fs = fs;
    return FR_OK;
}

extern "C" FRESULT f_read(FIL* fp, void* buff, UINT btr, UINT* br) {
    if (!br) return FR_INVALID_PARAMETER;
    *br = 0;
    Session s;
    FRESULT r = validateFile(s, fp);
    if (r != FR_OK) return r;
    if (fp->err) return FRESULT(fp->err);
    if (!(fp->flag & FA_READ)) return FR_DENIED;
    FATFS* fs = fp->fs;
    const u32 remain = u32(fp->fsize - fp->fptr);
    if (btr > remain) btr = remain;
    BYTE* out = static_cast<BYTE*>(buff);
    while (btr) {
        u32 n;
        const u32 fptr = u32(fp->fptr);
        if (fptr % kSectorSize == 0) {
            const u32 csect = (fptr / kSectorSize) & (fs->csize - 1u);
            if (csect == 0) {
                const u32 clst = fptr == 0 ? u32(fp->sclust) : nextCluster(fs, u32(fp->clust));
                if (clst == kClusterDiskError) return abortFile(fp, FR_DISK_ERR);
                if (!isCluster(fs, clst)) return abortFile(fp, FR_INT_ERR);   // chain ends before the size
                if (fptr == 0) walkStart(fp->cl_mark, fp->cl_steps, clst);
                else if (walkLoops(fp->cl_mark, fp->cl_steps, clst)) return abortFile(fp, FR_INT_ERR);
                fp->clust = clst;
            }
            const u32 sect = clusterSector(fs, u32(fp->clust));
            if (!sect) return abortFile(fp, FR_INT_ERR);
            UINT cc = btr / kSectorSize;
            if (cc) {
                if (csect + cc > fs->csize) cc = fs->csize - csect;
                r = readSectors(fs, out, sect + csect, cc);
                if (r != FR_OK) return abortFile(fp, r);
                // The window may hold a newer copy of one of these sectors.
                if (fs->wflag && windowIn(fs, sect + csect, cc))
                    std::memcpy(out + (fs->winsect - (sect + csect)) * kSectorSize, fs->win, kSectorSize);
                n = cc * kSectorSize;
                out += n;
                fp->fptr += n;
                *br += n;
                btr -= n;
                continue;
            }
            fp->dsect = sect + csect;
        }
        r = moveWindow(fs, u32(fp->dsect));
        if (r != FR_OK) return abortFile(fp, r);
        const u32 off = u32(fp->fptr) % kSectorSize;
        n = kSectorSize - off;
        if (n > btr) n = btr;
        std::memcpy(out, fs->win + off, n);
        out += n;
        fp->fptr += n;
        *br += n;
        btr -= n;
    }
    return FR_OK;
}

extern "C" FRESULT f_write(FIL* fp, const void* buff, UINT btw, UINT* bw) {
    if (!bw) return FR_INVALID_PARAMETER;
    *bw = 0;
    Session s;
    FRESULT r = validateFile(s, fp);
    if (r != FR_OK) return r;
    if (fp->err) return FRESULT(fp->err);
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    FATFS* fs = fp->fs;
    if (btw > kMaxFileSize - u32(fp->fptr)) btw = kMaxFileSize - u32(fp->fptr);   // a file stays below 4 GiB
    const BYTE* in = static_cast<const BYTE*>(buff);
    while (btw) {
        u32 n;
        const u32 fptr = u32(fp->fptr);
        if (fptr % kSectorSize == 0) {
            const u32 csect = (fptr / kSectorSize) & (fs->csize - 1u);
            if (csect == 0) {
                u32 clst;
                if (fptr == 0) {
                    clst = u32(fp->sclust);
                    if (clst == 0) clst = createChain(fs, 0);
                } else if (fptr < fp->fsize) {
                    clst = nextCluster(fs, u32(fp->clust));   // inside the data the chain must go on
                    if (clst == kChainEnd) clst = kClusterBroken;
                } else {
                    clst = createChain(fs, u32(fp->clust));
                }
                if (clst == 0) break;                  // volume full: a short write
                if (clst == kClusterDiskError) return abortFile(fp, FR_DISK_ERR);
                if (!isCluster(fs, clst)) return abortFile(fp, FR_INT_ERR);
                if (fptr == 0) walkStart(fp->cl_mark, fp->cl_steps, clst);
                else if (walkLoops(fp->cl_mark, fp->cl_steps, clst)) return abortFile(fp, FR_INT_ERR);
                fp->clust = clst;
                if (fp->sclust == 0) fp->sclust = clst;
            }
            const u32 sect = clusterSector(fs, u32(fp->clust));
            if (!sect) return abortFile(fp, FR_INT_ERR);
            UINT cc = btw / kSectorSize;
            if (cc) {
                if (csect + cc > fs->csize) cc = fs->csize - csect;
                r = writeSectors(fs, in, sect + csect, cc);
                if (r != FR_OK) return abortFile(fp, r);
                // Keep the window coherent with what was just written around it.
                if (windowIn(fs, sect + csect, cc)) {
                    std::memcpy(fs->win, in + (fs->winsect - (sect + csect)) * kSectorSize, kSectorSize);
                    fs->wflag = 0;
                }
                n = cc * kSectorSize;
                in += n;
                fp->fptr += n;
                *bw += n;
                btw -= n;
                if (fp->fptr > fp->fsize) fp->fsize = fp->fptr;
                fp->flag |= FA__WRITTEN;
                continue;
            }
            if (fptr >= fp->fsize) {
                // Past the end nothing on the sector is worth reading first.
                r = syncWindow(fs);
                if (r != FR_OK) return abortFile(fp, r);
                fs->winsect = sect + csect;
            }
            fp->dsect = sect + csect;
        }
        r = moveWindow(fs, u32(fp->dsect));
        if (r != FR_OK) return abortFile(fp, r);
        const u32 off = u32(fp->fptr) % kSectorSize;
        n = kSectorSize - off;
        if (n > btw) n = btw;
        std::memcpy(fs->win + off, in, n);
        fs->wflag = 1;
        in += n;
        fp->fptr += n;
        *bw += n;
        btw -= n;
        if (fp->fptr > fp->fsize) fp->fsize = fp->fptr;
        fp->flag |= FA__WRITTEN;
    }
    return FR_OK;
}

extern "C" FRESULT f_lseek(FIL* fp, DWORD ofs) {
    Session s;
    FRESULT r = validateFile(s, fp);
    if (r != FR_OK) return r;
    if (fp->err) return FRESULT(fp->err);
    FATFS* fs = fp->fs;
    u32 target = ofs > kMaxFileSize ? kMaxFileSize : u32(ofs);
    if (target > fp->fsize && !(fp->flag & FA_WRITE)) target = u32(fp->fsize);   // reading cannot grow a file
    const u32 old = u32(fp->fptr);
    const u32 bcs = clusterBytes(fs);
    fp->fptr = 0;
    u32 nsect = 0;
    if (target) {
        u32 clst;
        u32 rest = target;
        if (old > 0 && (target - 1) / bcs >= (old - 1) / bcs) {
            // Forward within or past the current cluster: start from it.
            fp->fptr = (old - 1) & ~(bcs - 1);
            rest -= u32(fp->fptr);
            clst = u32(fp->clust);
        } else {
            clst = u32(fp->sclust);
            if (clst == 0) {                           // a write position in an empty file
                if (!(fp->flag & FA_WRITE)) return abortFile(fp, FR_INT_ERR);   // data without a chain
                clst = createChain(fs, 0);
                if (clst == kClusterBroken) return abortFile(fp, FR_INT_ERR);
                if (clst == kClusterDiskError) return abortFile(fp, FR_DISK_ERR);
                fp->sclust = clst;
            }
            fp->clust = clst;
            walkStart(fp->cl_mark, fp->cl_steps, clst);
        }
        if (clst != 0) {
            while (rest > bcs) {
                if ((fp->flag & FA_WRITE) && uint64_t(fp->fptr) + bcs >= fp->fsize) {
                    clst = createChain(fs, clst);      // past the data: the chain may grow
                    if (clst == 0) {                   // volume full: stop at the end of the chain
                        rest = bcs;
                        break;
                    }
                } else {
                    clst = nextCluster(fs, clst);      // inside the data the chain must go on
                }
                if (clst == kClusterDiskError) return abortFile(fp, FR_DISK_ERR);
                if (!isCluster(fs, clst) || walkLoops(fp->cl_mark, fp->cl_steps, clst)) return abortFile(fp, FR_INT_ERR);
                fp->clust = clst;
                fp->fptr += bcs;
                rest -= bcs;
            }
            fp->fptr += rest;
            if (rest % kSectorSize) {
                nsect = clusterSector(fs, clst);
                if (!nsect) return abortFile(fp, FR_INT_ERR);
                nsect += rest / kSectorSize;
            }
        }
    }
    if (fp->fptr % kSectorSize) fp->dsect = nsect;
    if (fp->fptr > fp->fsize) {
        fp->fsize = fp->fptr;
        fp->flag |= FA__WRITTEN;
    }
    return FR_OK;
}

extern "C" FRESULT f_sync(FIL* fp) {
    Session s;
    const FRESULT r = validateFile(s, fp);
    if (r != FR_OK) return r;
    return syncFile(fp);
}

extern "C" FRESULT f_close(FIL* fp) {
    Session s;
    FRESULT r = validateFile(s, fp);
    if (r != FR_OK) return r;
    r = syncFile(fp);
    if (r != FR_OK) return r;
    r = lockRelease(fp->lockid);
    if (r == FR_OK) fp->fs = nullptr;
    return r;
}
