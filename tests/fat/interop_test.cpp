// The module against the real tools: volumes made by mkfs.fat (FAT12, 16
// and 32, with and without a partition table) are read after mcopy filled
// them, and what the module writes is checked by fsck.fat and read back by
// mdir/mtype.
#include <algorithm>
#include <map>
#include <set>

#include "fat_fixture.h"

namespace fattest {
namespace {

// One image made by the tools: name becomes both the image file name and the test suffix, while
// bits, kib and mbr go to makeToolImage as the FAT width, the size and whether a partition table
// is written.
struct Config {
    const char* name;
    int bits;
    uint32_t kib;
    bool mbr;
};

// Each FAT width appears twice, without and with a partition table, so every test runs on six
// images.
constexpr Config kConfigs[] = {
    {"fat12", 12, 2048, false}, {"fat12_mbr", 12, 2048, true},  {"fat16", 16, 16384, false},
    {"fat16_mbr", 16, 16384, true}, {"fat32", 32, 40000, false}, {"fat32_mbr", 32, 40000, true},
};

class Interop : public FatTest, public ::testing::WithParamInterface<Config> {
protected:
    // Builds a fresh tool-made image for each test, with its file named after the config so the
    // six instances do not share one file.
    void SetUp() override {
        FatTest::SetUp();
        const Config& c = GetParam();
        image = makeToolImage(std::string(c.name) + ".img", c.bits, c.kib, c.mbr);
    }
    // Stages data in a host file and copies it to the given path under the image root; a failing
    // ASSERT here ends only this helper, not the calling test.
    void mcopy(const std::string& data, const std::string& dest) {
        const std::string host = workFile("src.bin");
        writeHostFile(host, data);
        const RunResult r = mtools(image, "mcopy -o", quote(host) + " " + quote("::/" + dest));
        ASSERT_EQ(r.status, 0) << r.out;
    }
    void mmd(const std::string& dir) {
        const RunResult r = mtools(image, "mmd", quote("::/" + dir));
        ASSERT_EQ(r.status, 0) << r.out;
    }
    std::string mtype(const std::string& path) {
        const std::string host = workFile("out.bin");
        // Removing the previous output first means a failed copy cannot hand back the last file's
        // bytes.
        std::remove(host.c_str());
        const RunResult r = mtools(image, "mcopy -n", quote("::/" + path) + " " + quote(host));
        EXPECT_EQ(r.status, 0) << path << ": " << r.out;
        return readHostFile(host);
    }
    // Keeps only the lines of the recursive bare listing that start with "::/", minus that prefix,
    // so "::/Docs/moved.txt" yields "Docs/moved.txt"; the last line is taken even without a
    // trailing newline.
    std::set<std::string> listing() {
        const RunResult r = mtools(image, "mdir -/ -b", "::/");
        std::set<std::string> names;
        size_t p = 0;
        while (p < r.out.size()) {
            size_t e = r.out.find('\n', p);
            if (e == std::string::npos) e = r.out.size();
            std::string line = r.out.substr(p, e - p);
            if (line.rfind("::/", 0) == 0) names.insert(line.substr(3));
            p = e + 1;
        }
        return names;
    }
};

TEST_P(Interop, ReadsFilesPutThereByMtools) {
    const std::map<std::string, std::string> files = {
        {"hello.txt", "hello, world\n"},
        {"A long file name with spaces.txt", patternData(1000, 1)},
        {"big.bin", patternData(200 * 1024 + 17, 2)},
        {"MiXeD.Txt", "mixed"},
        {"Sub/Deeper/note.TXT", patternData(5000, 3)},
    };
    // Directories come first, parent before child, since mcopy into Sub/Deeper needs both to
    // exist.
    mmd("Sub");
    mmd("Sub/Deeper");
    for (const auto& [name, data] : files) mcopy(data, name);
    // The module takes the image only after the tools have finished writing it, then mounts.
    useImage(image);
    mount();

    for (const auto& [name, data] : files) {
        FRESULT r;
        EXPECT_EQ(readFile(name.c_str(), &r), data) << name;
        EXPECT_EQ(r, FR_OK) << name;
    }
    // Other spellings of the same names: case, the short alias, relative paths.
    EXPECT_EQ(readFile("/A LONG FILE NAME WITH SPACES.TXT"), files.at("A long file name with spaces.txt"));
    // The alias expected from mtools for the long name is its first six letters with spaces
    // dropped, "ALONGF", plus the tail ~1.
    EXPECT_EQ(readFile("ALONGF~1.TXT"), files.at("A long file name with spaces.txt"));
    EXPECT_EQ(readFile("0:sub/DEEPER/Note.txt"), files.at("Sub/Deeper/note.TXT"));
    ASSERT_EQ(f_chdir("Sub/Deeper"), FR_OK);
    EXPECT_EQ(readFile("../../big.bin", nullptr, 512), files.at("big.bin"));

    DIR d;
    ASSERT_EQ(f_opendir(&d, "/"), FR_OK);
    std::set<std::string> seen;
    char lfn[256];
    // Lists the root, taking the long name when one exists and else the 8.3 form; Deeper lives
    // inside Sub, so only Sub appears here.
    for (;;) {
        FILINFO fi{};
        fi.lfname = lfn;
        fi.lfsize = sizeof lfn;
        ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
        if (!fi.fname[0]) break;
        seen.insert(lfn[0] ? lfn : fi.fname);
        if (std::string(fi.fname) == "big.bin") {
            EXPECT_EQ(fi.fsize, files.at("big.bin").size());
        }
    }
    EXPECT_EQ(f_closedir(&d), FR_OK);
    // mcopy stores the all-lower "hello.txt" as a short name with the lower-case flags.
    EXPECT_EQ(seen, (std::set<std::string>{"hello.txt", "A long file name with spaces.txt", "big.bin", "MiXeD.Txt", "Sub"}));

    DWORD nfree = 0;
    FATFS* vol = nullptr;
    ASSERT_EQ(f_getfree("", &nfree, &vol), FR_OK);
    ASSERT_EQ(vol, &fs);
    // Free clusters times sectors per cluster times 512 bytes must equal the free bytes mtools
    // reports, e.g. 100 clusters of 4 sectors give 204800 bytes.
    EXPECT_EQ(uint64_t(nfree) * vol->csize * 512, mtoolsFreeBytes(image));
    const RunResult check = fsck(image);
    // fsck prints used/total clusters; FAT entries 0 and 1 are reserved, so the module's total is
    // n_fatent - 2.
    EXPECT_NE(check.out.find("/" + std::to_string(vol->n_fatent - 2) + " clusters"), std::string::npos) << check.out;
}

TEST_P(Interop, WritesWhatTheToolsRead) {
    useImage(image);
    mount();
    std::map<std::string, std::string> expect;
    // Records the data only after a successful write; a failed ASSERT returns from the lambda
    // alone and the test goes on.
    auto put = [&](const std::string& name, const std::string& data) {
        ASSERT_EQ(writeFile(name.c_str(), data), FR_OK) << name;
        expect[name] = data;
    };
    ASSERT_EQ(f_mkdir("Docs"), FR_OK);
    ASSERT_EQ(f_mkdir("Docs/Sub dir"), FR_OK);
    put("Docs/Report 2014.txt", patternData(3000, 4));
    put("short.txt", "short");
    put("UPPER.TXT", "upper");
    put("MiXed.Txt", "mixed");
    put("Caf\x82 cr\x8Ame.txt", "cp437");                      // "Café crème.txt" in CP437
    put(std::string(120, 'n') + ".dat", "long");
    for (int i = 0; i < 12; i++) put("Long name number " + std::to_string(i) + ".txt", patternData(100 + i, 10 + i));
    {
        // A file written in odd pieces, through the window and directly.
        FIL f;
        ASSERT_EQ(f_open(&f, "Docs/Sub dir/big.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
        const std::string data = patternData(300 * 1024 + 5, 5);
        // Piece sizes run 1, 4, 13, 40, 121, 364, 1093, 3280, 9841, then 29524 exceeds 20000 and
        // the sequence restarts at 7, mixing pieces smaller and larger than a sector.
        size_t at = 0, piece = 1;
        while (at < data.size()) {
            const UINT n = UINT(std::min(piece, data.size() - at));
            UINT bw;
            ASSERT_EQ(f_write(&f, data.data() + at, n, &bw), FR_OK);
            ASSERT_EQ(bw, n);
            at += n;
            piece = piece * 3 + 1;
            if (piece > 20000) piece = 7;
        }
        ASSERT_EQ(f_close(&f), FR_OK);
        expect["Docs/Sub dir/big.bin"] = data;
    }
    ASSERT_EQ(f_rename("short.txt", "Docs/moved.txt"), FR_OK);
    // The copy must come before the erase on the next line; swapped, operator[] would recreate an
    // empty short.txt and the moved file would expect no data.
    expect["Docs/moved.txt"] = expect["short.txt"];
    expect.erase("short.txt");
    ASSERT_EQ(f_rename("Docs/Sub dir", "Renamed dir"), FR_OK);    // a directory under a new parent
    expect["Renamed dir/big.bin"] = expect["Docs/Sub dir/big.bin"];
    expect.erase("Docs/Sub dir/big.bin");
    ASSERT_EQ(f_unlink("UPPER.TXT"), FR_OK);
    expect.erase("UPPER.TXT");
    ASSERT_EQ(f_unlink("Long name number 3.txt"), FR_OK);
    expect.erase("Long name number 3.txt");
    ASSERT_EQ(f_mkdir("Empty"), FR_OK);
    ASSERT_EQ(f_mkdir("Gone"), FR_OK);
    // Removing an empty directory, so Gone must be absent from the listing below.
    ASSERT_EQ(f_unlink("Gone"), FR_OK);

    expectFsckClean();
    // The listing shows directories with a trailing slash; Empty/ is listed although it holds
    // nothing.
    std::set<std::string> want = {"Docs/", "Renamed dir/", "Empty/"};
    // The name written in CP437 at the put call is listed and opened by the tools under the byte
    // spelling given here, so both the expected listing and the mtype path use it.
    for (const auto& [name, data] : expect) want.insert(name == "Caf\x82 cr\x8A" "me.txt" ? "Caf\xC3\xA9 cr\xC3\xA8me.txt" : name);
    EXPECT_EQ(listing(), want);
    for (const auto& [name, data] : expect) {
        const std::string host = name == "Caf\x82 cr\x8A" "me.txt" ? "Caf\xC3\xA9 cr\xC3\xA8me.txt" : name;
        EXPECT_EQ(mtype(host), data) << name;
    }
    // The ".." of the moved directory leads back to the root.
    const RunResult up = mtools(image, "mdir -b", quote("::/Renamed dir/../Docs"));
    EXPECT_NE(up.out.find("moved.txt"), std::string::npos) << up.out;
}

// Names each instance after Config::name, e.g. Images/Interop.WritesWhatTheToolsRead/fat16_mbr.
INSTANTIATE_TEST_SUITE_P(Images, Interop, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<Config>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace fattest
