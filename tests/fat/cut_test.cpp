// A power cut at a sector write. Three workloads run on used cards of each
// FAT type (old data and stale directory entries in every free cluster,
// files no workload touches), and each is cut at every sector write, or a
// stride of them and every write to the FAT, in three ways (WriteFault):
//
//   cut      the write and every later one lost: the power is gone
//   torn     the write keeps only its first 256 bytes, every later one lost
//   failing  every write fails from there on while the program goes on
//
// After each cut the card is judged by fsck.fat -n, whose every line must
// be one of the cut's known marks (docs/fat.md, "A power cut"), and through
// a fresh mount: every file closed and every record synced with FR_OK reads
// back intact, the untouched files too, a directory lists only names the
// workload made, and a format left no volume the module mounts, the old
// volume untouched or a whole, empty new one. On the cut log's card another
// file is written, the log resumed and a third file written, and the card
// judged once more.
//
// VELKOR_FAT_CUT_STRIDE=N cuts at every N-th write (besides every FAT
// write, torn); 1 is the whole sweep (tools/fat-cuts).
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "fat_fixture.h"

namespace fattest {
namespace {

constexpr Volume kVolumes[] = {{"fat12", 2048, 0}, {"fat16", 12000, 0}, {"fat32", 70000, 1}};
constexpr uint32_t kPartition = 63;     // f_mkfs with sfd 0, as the shell's fmt formats
constexpr int kDefaultStride = 5;
constexpr int kShownFailures = 4;       // failing cuts shown in full; the rest are counted

// VELKOR_FAT_CUT=FAULT:K (cut:12, torn:40, failing:7) runs that one cut alone.
bool onlyCut(int* fault, int64_t* at) {
    const char* s = std::getenv("VELKOR_FAT_CUT");
    if (!s) return false;
    const std::string v = s;
    const size_t colon = v.find(':');
    const std::string f = v.substr(0, colon);
    *fault = f == "cut" ? 0 : f == "torn" ? 1 : f == "failing" ? 2 : -1;
    *at = colon == std::string::npos ? -1 : std::atoll(v.c_str() + colon + 1);
    return true;
}

int stride() {
    const char* s = std::getenv("VELKOR_FAT_CUT_STRIDE");
    const int n = s ? std::atoi(s) : kDefaultStride;
    return n > 0 ? n : kDefaultStride;
}

enum class Fault { cut, torn, failing };
constexpr Fault kFaults[] = {Fault::cut, Fault::torn, Fault::failing};
const char* faultName(Fault f) { return f == Fault::cut ? "cut" : f == Fault::torn ? "torn" : "failing"; }
WriteFault writeFault(Fault f) {
    return f == Fault::cut ? WriteFault::cut : f == Fault::torn ? WriteFault::tear : WriteFault::refuse;
}

// fsck.fat's lines that report no finding, and the marks any cut may leave:
// clusters no entry owns (of a file or directory being made), FAT copies
// that differ (cut between them), FSInfo's free count behind the FAT.
const char* const kQuietLines =
    "|fsck\\.fat .*|Checking we can access .*|Starting check.*|Leaving filesystem unchanged\\."
    "|.*: \\d+ files, \\d+/\\d+ clusters";
const char* const kCutMarks =
    "|Reclaimed \\d+ unused clusters? \\(\\d+ bytes\\)( in \\d+ chains?)?\\."
    "|FATs differ but appear to be intact\\.|  Using first FAT\\."
    "|Free cluster summary wrong \\(\\d+ vs\\. really \\d+\\)|  Auto-correcting\\.";

// Problems found in one cut, each a line of text.
struct Verdict {
    std::vector<std::string> problems;
    void fail(const std::string& what) { problems.push_back(what); }
    void expect(bool ok, const std::string& what) {
        if (!ok) fail(what);
    }
};

std::string fr(FRESULT r) {
    static const char* const kNames[] = {"FR_OK", "FR_DISK_ERR", "FR_INT_ERR", "FR_NOT_READY", "FR_NO_FILE",
                                         "FR_NO_PATH", "FR_INVALID_NAME", "FR_DENIED", "FR_EXIST",
                                         "FR_INVALID_OBJECT", "FR_WRITE_PROTECTED", "FR_INVALID_DRIVE",
                                         "FR_NOT_ENABLED", "FR_NO_FILESYSTEM", "FR_MKFS_ABORTED", "FR_TIMEOUT",
                                         "FR_LOCKED", "FR_NOT_ENOUGH_CORE", "FR_TOO_MANY_OPEN_FILES",
                                         "FR_INVALID_PARAMETER"};
    return unsigned(r) < std::size(kNames) ? kNames[r] : "FRESULT " + std::to_string(int(r));
}

class PowerCut : public FatTest, public ::testing::WithParamInterface<Volume> {
protected:
    void SetUp() override {
        FatTest::SetUp();
        image.path = workFile(std::string(GetParam().name) + "-cut.img");
        image.offset = 0;       // fsck.fat reads the partition alone, which the mirror file holds
    }

    // --- the used card -----------------------------------------------------

    // A card formatted by the module (sfd 0) and used: a directory with a
    // removed file in it, a removed file whose clusters are free again, a
    // kept file, and every free cluster full of old data that mostly looks
    // like directory entries pointing into the kept file. The kept file ends
    // where a file that grows next has a link across the middle of the
    // FAT's first sector: on FAT12/16 allocation starts at the volume's
    // start, so it fills the holes and then jumps past the kept file, which
    // ends just past the middle; on FAT32 it starts after the last cluster
    // taken (FSInfo), so the kept file ends just short of the middle.
    void makeUsedCard() {
        const Volume& v = GetParam();
        disk().resize(v.nsect);
        ASSERT_EQ(f_mount(&fs, "", 0), FR_OK);
        ASSERT_EQ(f_mkfs("", 0, v.au), FR_OK);
        mount();
        ASSERT_EQ(f_mkdir("old"), FR_OK);
        ASSERT_EQ(writeFile("old/a.txt", oldA), FR_OK);
        ASSERT_EQ(writeFile("old/b.txt", "bbb"), FR_OK);
        ASSERT_EQ(writeFile("old/c.txt", oldC), FR_OK);
        ASSERT_EQ(f_unlink("old/b.txt"), FR_OK);
        const uint32_t bcs = fs.csize * kSector;
        ASSERT_EQ(writeFile("gone.bin", patternData(2 * bcs, 5)), FR_OK);
        // The first entry wholly in the second half of the FAT's first sector.
        const uint32_t line = fs.fs_type == FS_FAT12 ? 171 : fs.fs_type == FS_FAT16 ? 128 : 64;
        const uint32_t next = fs.last_clust + 1;
        const uint32_t end = fs.fs_type == FS_FAT32 ? line - 3 : line + 1;   // the kept file's last cluster
        ASSERT_LT(next, end);
        keep = patternData((end - next + 1) * bcs - 100, 6);
        ASSERT_EQ(writeFile("keep.bin", keep), FR_OK);
        ASSERT_EQ(f_unlink("gone.bin"), FR_OK);
        FIL f;
        ASSERT_EQ(f_open(&f, "keep.bin", FA_READ), FR_OK);
        keepFirst = f.sclust;
        ASSERT_EQ(f_close(&f), FR_OK);
        fillFreeClusters();
        ASSERT_EQ(f_mount(nullptr, "", 0), FR_OK);
        base = disk().image;
        disk().save(image.path, kPartition);
        resetAll();
    }

    uint32_t fatEntry(uint32_t c) const {
        const uint8_t* fat = disk().image.data() + size_t(fs.fatbase) * kSector;
        if (fs.fs_type == FS_FAT12) {
            const uint32_t w = fat[c + c / 2] | uint32_t(fat[c + c / 2 + 1]) << 8;
            return (c & 1) ? w >> 4 : w & 0xFFF;
        }
        if (fs.fs_type == FS_FAT16) return fat[c * 2] | uint32_t(fat[c * 2 + 1]) << 8;
        uint32_t v;
        std::memcpy(&v, fat + c * 4, 4);
        return v & 0x0FFFFFFF;
    }

    void fillFreeClusters() {
        uint8_t junk[4][kSector];
        for (int k = 0; k < 4; k++) {
            if (k == 3) {
                const std::string r = patternData(kSector, 77);
                std::memcpy(junk[k], r.data(), kSector);
                continue;
            }
            for (unsigned i = 0; i < kSector / 32; i++) {
                uint8_t* e = junk[k] + i * 32;
                char name[12];
                std::snprintf(name, sizeof name, "JUNK%02u%02uBIN", k, i);
                std::memcpy(e, name, 11);
                e[11] = 0x20;
                std::memset(e + 12, 0, 20);
                e[26] = uint8_t(keepFirst + i);
                e[27] = uint8_t((keepFirst + i) >> 8);
                e[28] = 0x88;
                e[29] = 0x13;   // 5000 bytes
            }
        }
        for (uint32_t c = 2; c < fs.n_fatent; c++) {
            if (fatEntry(c) != 0) continue;
            for (uint32_t s = 0; s < fs.csize; s++) {
                const uint32_t sect = fs.database + (c - 2) * fs.csize + s;
                std::memcpy(disk().image.data() + size_t(sect) * kSector, junk[(c + s) % 4], kSector);
            }
        }
    }

    // --- one cut -------------------------------------------------------------

    // The sectors a trial wrote, kept across its phases, so that the card
    // and its mirror file go back to the used card afterwards.
    void collect() {
        dirty.insert(dirty.end(), disk().writtenSectors.begin(), disk().writtenSectors.end());
        disk().writtenSectors.clear();
    }
    void restore() {
        for (uint32_t s : dirty)
            std::memcpy(disk().image.data() + size_t(s) * kSector, base.data() + size_t(s) * kSector, kSector);
        disk().saveSectors(image.path, dirty, kPartition);
        dirty.clear();
    }
    // A fresh start of the program on the card as it is: no fault, all counted.
    void restart(Verdict& v) {
        f_mount(nullptr, "", 0);
        v.expect(hooks().held == 0, "a call kept the volume's grant");
        v.expect(hooks().outstanding == 0, "a long-name buffer was not given back");
        v.expect(!disk().outOfRange, "an access went past the end of the medium");
        collect();
        resetAll();
        disk().record = true;
    }
    // fsck.fat -n on the card; every line must match `allowed`.
    void judgeFsck(Verdict& v, const std::string& allowed, const char* when) {
        collect();
        disk().saveSectors(image.path, dirty, kPartition);
        const RunResult r = fsck(image);
        const std::regex ok(allowed);
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            if (!std::regex_match(line, ok)) {
                // The first lines from the one it does not expect, enough to tell the finding.
                const size_t at = r.out.find(line);
                size_t end = at;
                for (int n = 0; n < 6 && end != std::string::npos; n++) end = r.out.find('\n', end + 1);
                v.fail(std::string("fsck.fat ") + when + ":\n    " + r.out.substr(at, end - at));
                return;
            }
        }
    }
    void judgeFile(Verdict& v, const char* path, const std::string& want) {
        FRESULT r;
        const std::string got = readFile(path, &r);
        v.expect(r == FR_OK && got == want, std::string(path) + " does not read back: " + std::to_string(got.size()) +
                                                " of " + std::to_string(want.size()) + " bytes, " + fr(r));
    }
    void judgeUntouched(Verdict& v) {
        judgeFile(v, "keep.bin", keep);
        judgeFile(v, "old/a.txt", oldA);
        judgeFile(v, "old/c.txt", oldC);
    }

    // Runs `work` fault-free once, then cut at its writes, each cut judged by
    // `judge`; `work(goOn)` goes on after a failed call when `goOn` is set.
    // `uncut` looks at the card right after the fault-free run.
    void sweep(const char* what, const std::function<void(bool)>& work, const std::function<void(Verdict&)>& judge,
               const std::function<void()>& uncut = {}) {
        makeUsedCard();
        if (HasFatalFailure()) return;
        disk().record = true;
        work(true);
        if (uncut) uncut();
        if (HasFatalFailure()) return;
        const std::vector<uint32_t> order = disk().writtenSectors;   // the fault-free run's writes
        const uint64_t writes = disk().sectorsWritten;
        ASSERT_EQ(order.size(), writes);
        {
            Verdict v;
            restart(v);
            judge(v);
            restart(v);
            restore();
            for (const std::string& p : v.problems) ADD_FAILURE() << what << ", uncut: " << p;
            if (!v.problems.empty()) return;
        }
        const uint32_t fatFirst = fs.fatbase, fatEnd = fs.fatbase + fs.n_fats * fs.fsize;
        const int n = stride();
        int cuts = 0, failed = 0, shown = 0;
        int failedBy[std::size(kFaults)] = {};
        int onlyFault = -1;
        int64_t onlyAt = -1;
        const bool one = onlyCut(&onlyFault, &onlyAt);
        for (size_t fi = 0; fi < std::size(kFaults); fi++) {
            const Fault fault = kFaults[fi];
            for (uint64_t k = 0; k < writes; k++) {
                const bool fatWrite = order[k] >= fatFirst && order[k] < fatEnd;
                if (one ? (int(fi) != onlyFault || int64_t(k) != onlyAt)
                        : int(k % n) != int(fi) % n && !(fault == Fault::torn && fatWrite && tearEveryFatWrite))
                    continue;
                cuts++;
                resetAll();
                disk().record = true;
                disk().failWritesAfter = int64_t(k);
                disk().writeFault = writeFault(fault);
                work(fault == Fault::failing);
                Verdict v;
                restart(v);
                judge(v);
                restart(v);
                restore();
                if (v.problems.empty()) continue;
                failed++;
                failedBy[fi]++;
                if (shown++ < kShownFailures) {
                    std::string text;
                    for (const std::string& p : v.problems) text += "\n  " + p;
                    ADD_FAILURE() << what << ": " << faultName(fault) << " at write " << k << " (sector " << order[k]
                                  << "); alone: VELKOR_FAT_CUT=" << faultName(fault) << ":" << k << text;
                }
            }
        }
        std::printf("%s %s: %llu writes, %d cuts (stride %d), %d failed (cut %d, torn %d, failing %d)\n",
                    GetParam().name, what, (unsigned long long)writes, cuts, n, failed, failedBy[0], failedBy[1],
                    failedBy[2]);
        EXPECT_EQ(failed, 0) << failed << " of " << cuts << " cuts failed";
    }

    const std::string oldA = patternData(700, 11);
    const std::string oldC = patternData(3000, 12);
    std::string keep;
    uint32_t keepFirst = 0;
    Buffer base;
    std::vector<uint32_t> dirty;
    bool tearEveryFatWrite = true;      // besides the stride (a format writes little but FAT)
};

// --- a directory that grows ---------------------------------------------------

// Files in one directory (a new sub-directory; the root on FAT32) until its
// table has grown by a cluster or two: short and long names, each file a
// few bytes, each closed.
TEST_P(PowerCut, DirectoryGrowth) {
    const bool root = std::string(GetParam().name) == "fat32";
    const std::string dir = root ? "" : "grow/";
    constexpr int kFiles = 16;
    auto name = [](int i) {
        char b[32];
        std::snprintf(b, sizeof b, (i & 1) ? "A long name %02d.txt" : "f%02d.txt", i);
        return std::string(b);
    };
    auto content = [](int i) { return patternData(20 + 7 * i, 100 + i); };
    std::map<std::string, std::string> closed;   // files whose f_close answered FR_OK
    bool made = false;
    auto work = [&](bool goOn) {
        closed.clear();
        made = false;
        if (f_mount(&fs, "", 1) != FR_OK) return;
        if (!root) {
            made = f_mkdir("grow") == FR_OK;
            if (!made && !goOn) return;
        }
        for (int i = 0; i < kFiles; i++) {
            const std::string path = dir + name(i);
            if (writeFile(path.c_str(), content(i)) == FR_OK) closed[name(i)] = content(i);
            else if (!goOn) return;
        }
    };
    // A long name whose entries span two sectors: the first reached the card.
    const std::string allowed =
        std::string(kQuietLines) + kCutMarks + "|Orphaned long file name part \".*\"|  Auto-deleting\\.";
    auto judge = [&](Verdict& v) {
        judgeFsck(v, allowed, "after the cut");
        const FRESULT m = f_mount(&fs, "", 1);
        if (m != FR_OK) return v.fail("mount: " + fr(m));
        judgeUntouched(v);
        DIR d;
        FRESULT r = f_opendir(&d, root ? "/" : "grow");
        if (r != FR_OK) {
            v.expect(!made && closed.empty(), "the directory is gone: " + fr(r));
            return;
        }
        std::set<std::string> listed;
        char lfn[256];
        for (;;) {
            FILINFO fi{};
            fi.lfname = lfn;
            fi.lfsize = sizeof lfn;
            r = f_readdir(&d, &fi);
            if (r != FR_OK || !fi.fname[0]) break;
            const std::string n = lfn[0] ? lfn : fi.fname;
            listed.insert(n);
            int i = -1;
            for (int j = 0; j < kFiles; j++)
                if (n == name(j)) i = j;
            const bool expected = i >= 0 || n == "." || n == ".." ||
                                  (root && (n == "old" || n == "keep.bin" || n == "OLD" || n == "KEEP.BIN"));
            if (!expected) {
                v.fail("listed a name the workload never made: " + n);
                continue;
            }
            if (i < 0) continue;
            if (closed.count(n)) {
                judgeFile(v, (dir + n).c_str(), content(i));
                continue;
            }
            FRESULT rr;
            const std::string got = readFile((dir + n).c_str(), &rr);
            v.expect(rr == FR_OK && (got.empty() || got == content(i)), n + " (not closed) holds other data: " + fr(rr));
        }
        f_closedir(&d);
        v.expect(r == FR_OK, "f_readdir: " + fr(r));
        for (const auto& c : closed) v.expect(listed.count(c.first) == 1, c.first + " was closed and is not listed");
    };
    sweep("directory growth", work, judge);
}

// --- a format -----------------------------------------------------------------

TEST_P(PowerCut, Format) {
    bool formatted = false;
    auto work = [&](bool) {
        formatted = false;
        if (f_mount(&fs, "", 0) != FR_OK) return;
        formatted = f_mkfs("", 0, GetParam().au) == FR_OK;
    };
    // Mounted, the card holds either the old volume as it was (the cut came
    // before the format changed it) or the new one, whole and empty.
    auto judge = [&](Verdict& v) {
        const FRESULT m = f_mount(&fs, "", 1);
        if (m == FR_NO_FILESYSTEM && !formatted) return;   // no volume: what a cut format leaves
        if (m != FR_OK) return v.fail("mount: " + fr(m));
        judgeFsck(v, kQuietLines, "of the volume that mounts");
        DIR d;
        FRESULT r = f_opendir(&d, "/");
        FILINFO fi{};
        if (r == FR_OK) r = f_readdir(&d, &fi);
        f_closedir(&d);
        if (r != FR_OK) return v.fail("the root does not read: " + fr(r));
        if (fi.fname[0]) {
            v.expect(!formatted, std::string("f_mkfs answered FR_OK and the root holds ") + fi.fname);
            judgeUntouched(v);
            return;
        }
        DWORD nfree = 0;
        FATFS* vol;
        r = f_getfree("", &nfree, &vol);
        v.expect(r == FR_OK && nfree == vol->n_fatent - (vol->fs_type == FS_FAT32 ? 3 : 2),
                 "the new volume is not empty: " + std::to_string(nfree) + " free, " + fr(r));
    };
    tearEveryFatWrite = false;
    sweep("format", work, judge);
}

// --- an append with f_sync, resumed after the cut -----------------------------

TEST_P(PowerCut, AppendResumed) {
    constexpr UINT kRecord = 100;   // not a divisor of a sector: records straddle sectors and clusters
    constexpr int kRecords = 40, kResumed = 24, kPerSync = 3;
    auto record = [](int i) {
        char head[8];
        std::snprintf(head, sizeof head, "%05d ", i);
        std::string r = head + patternData(kRecord - 7, 1000 + i) + "\n";
        return r;
    };
    std::string stream, more;
    for (int i = 0; i < kRecords; i++) stream += record(i);
    for (int i = 0; i < kResumed; i++) more += record(kRecords + i);
    const std::string other = patternData(3 * 1024, 99), third = patternData(3 * 1024, 98);

    // Appends `recs` to the log with an f_sync after every kPerSync records;
    // `synced`: the bytes of `recs` that f_sync or f_close answered FR_OK for.
    auto append = [&](const std::string& recs, bool goOn, size_t* synced) {
        *synced = 0;
        FIL f;
        FRESULT first = f_open(&f, "log.txt", FA_WRITE | FA_OPEN_ALWAYS);
        if (first != FR_OK) return first;
        first = f_lseek(&f, f.fsize);
        size_t done = 0;
        for (int i = 0; (first == FR_OK || goOn) && i * kRecord < recs.size(); i++) {
            UINT bw = 0;
            FRESULT r = f_write(&f, recs.data() + i * kRecord, kRecord, &bw);
            if (r == FR_OK && bw != kRecord) r = FR_DENIED;
            done += bw;
            if (r == FR_OK && (i + 1) % kPerSync == 0) {
                r = f_sync(&f);
                if (r == FR_OK) *synced = done;
            }
            if (first == FR_OK) first = r;
        }
        const FRESULT c = f_close(&f);
        if (c == FR_OK && (first == FR_OK || goOn)) *synced = done;
        return first == FR_OK ? c : first;
    };
    size_t synced = 0;
    auto work = [&](bool goOn) {
        synced = 0;
        if (f_mount(&fs, "", 1) != FR_OK) return;
        append(stream, goOn, &synced);
    };
    // The log holds a prefix of `want` at least `least` bytes long; what it holds.
    auto judgeLog = [&](Verdict& v, const std::string& want, size_t least, const char* when) {
        FRESULT r;
        const std::string got = readFile("log.txt", &r);
        if (r == FR_NO_FILE && least == 0) return got;   // cut before its entry reached the card
        const bool prefix = got.size() <= want.size() && want.compare(0, got.size(), got) == 0;
        v.expect(r == FR_OK && prefix && got.size() >= least,
                 std::string("the log ") + when + ": " + std::to_string(got.size()) + " bytes (" +
                     (prefix ? "records" : "not the records") + "), " + std::to_string(least) + " synced, " + fr(r));
        return got;
    };
    // The file being written may own a chain longer than its size, and its
    // chain may end in a link into a free cluster (a torn FAT sector kept the
    // link, not the end mark behind it).
    const std::string allowed = std::string(kQuietLines) + kCutMarks +
                                "|/LOG\\.TXT|  File size is \\d+ bytes, cluster chain length is > \\d+ bytes\\."
                                "|  Truncating file to \\d+ bytes\\.|  Contains a free cluster \\(\\d+\\)\\. Assuming EOF\\.";
    auto judge = [&](Verdict& v) {
        judgeFsck(v, allowed, "after the cut");
        FRESULT m = f_mount(&fs, "", 1);
        if (m != FR_OK) return v.fail("mount: " + fr(m));
        judgeUntouched(v);
        const std::string atCut = judgeLog(v, stream, synced, "after the cut");
        restart(v);
        // Another file takes free clusters, the logger starts again, and a
        // third file takes free clusters.
        m = f_mount(&fs, "", 1);
        FRESULT o = writeFile("other.bin", other);
        v.expect(o == FR_OK, "other.bin not written: " + fr(o));
        size_t resumed = 0;
        const FRESULT a = append(more, false, &resumed);
        v.expect(a == FR_OK, "the resumed log: " + fr(a));
        o = writeFile("third.bin", third);
        v.expect(o == FR_OK, "third.bin not written: " + fr(o));
        restart(v);
        judgeFsck(v, allowed, "after the resumed log");
        m = f_mount(&fs, "", 1);
        if (m != FR_OK) return v.fail("mount after the resumed log: " + fr(m));
        judgeUntouched(v);
        judgeLog(v, atCut + more, atCut.size() + resumed, "after the resumed log");
        judgeFile(v, "other.bin", other);
        judgeFile(v, "third.bin", third);
    };
    // The log's chain crosses the middle of a FAT sector: a torn write of it
    // can keep a link and lose the end mark of the cluster it leads to.
    auto uncut = [&] {
        FIL f;
        ASSERT_EQ(f_open(&f, "log.txt", FA_READ), FR_OK);
        const uint32_t width = fs.fs_type == FS_FAT12 ? 2 : fs.fs_type == FS_FAT16 ? 2 : 4;
        auto at = [&](uint32_t c) { return fs.fs_type == FS_FAT12 ? c + c / 2 : c * width; };
        bool crosses = false;
        for (uint32_t c = f.sclust, n; c >= 2 && c < fs.n_fatent; c = n) {
            n = fatEntry(c);
            if (n >= 2 && n < fs.n_fatent && at(c) / kSector == at(n) / kSector && at(c) % kSector + width <= kTornBytes &&
                at(n) % kSector >= kTornBytes)
                crosses = true;
        }
        EXPECT_EQ(f_close(&f), FR_OK);
        ASSERT_TRUE(crosses) << "the log's chain does not cross the middle of a FAT sector";
    };
    sweep("append", work, judge, uncut);
}

INSTANTIATE_TEST_SUITE_P(Types, PowerCut, ::testing::ValuesIn(kVolumes),
                         [](const ::testing::TestParamInfo<Volume>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace fattest
