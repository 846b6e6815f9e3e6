// Names and paths: short names with lower-case flags or ~n tails, long
// names in CP437, case-insensitive lookup, relative paths, "." and "..",
// the current directory text.
#include <set>
#include <vector>

#include "fat_fixture.h"

namespace fattest {
namespace {

class Names : public FatTest {
protected:
    void SetUp() override {
        FatTest::SetUp();
        formatBlank(8192);
    }
    struct Entry {
        std::string sfn, lfn;
        BYTE attr;
    };
    // Returns entries in directory order; the lfn buffer is reused across entries, so this relies
    // on f_readdir leaving it empty for entries without a long name, and a read error ends the
    // list silently, so callers check the count.
    std::vector<Entry> list(const char* path) {
        std::vector<Entry> out;
        DIR d;
        EXPECT_EQ(f_opendir(&d, path), FR_OK) << path;
        char lfn[256];
        for (;;) {
            FILINFO fi{};
            fi.lfname = lfn;
            fi.lfsize = sizeof lfn;
            if (f_readdir(&d, &fi) != FR_OK || !fi.fname[0]) break;
            out.push_back({fi.fname, lfn, fi.fattrib});
        }
        EXPECT_EQ(f_closedir(&d), FR_OK);
        return out;
    }
};

// How a name is stored: its 8.3 form as readdir shows it (lower-case flags
// applied) and whether a long name was written.
struct Stored {
    const char* name;
    const char* sfn;
    bool lfn;
};
// Order matters: ShortAndLongForms compares the listing index by index, so entries must come back
// in the order they were written.
constexpr Stored kStored[] = {
    {"README.TXT", "README.TXT", false},
    {"readme2.txt", "readme2.txt", false},          // all lower: NT flags, no long name
    {"lower.TXT", "lower.TXT", false},
    {"UP.txt", "UP.txt", false},
    {"Mixed.txt", "MIXED.TXT", true},
    {"noext", "noext", false},
    {"a.b.c", "AB~1.C", true},
    {"name with space.txt", "NAMEWI~1.TXT", true},
    {"toolongname.txt", "TOOLON~1.TXT", true},
    {"x.html", "X~1.HTM", true},
    {"plus+sign", "PLUS_S~1", true},
    {".hidden", "HIDDEN~1", true},
    {"\x82t\x82.txt", "\x90T\x90.TXT", true},       // é is upper-cased to É: needs the long name
    {"\xE0\xE1.dat", "\xE0\xE1.DAT", true},         // α and ß have no upper case in CP437: kept
    {"\xE1\xE1", "\xE1\xE1", false},                // ß is its own upper case
};

TEST_F(Names, ShortAndLongForms) {
    // Each file holds its own name, so reading it through the 8.3 form shows which file opened.
    for (const Stored& c : kStored) ASSERT_EQ(writeFile(c.name, c.name), FR_OK) << c.name;
    const std::vector<Entry> entries = list("/");
    ASSERT_EQ(entries.size(), std::size(kStored));
    for (size_t i = 0; i < entries.size(); i++) {
        EXPECT_EQ(entries[i].sfn, kStored[i].sfn) << kStored[i].name;
        EXPECT_EQ(entries[i].lfn, kStored[i].lfn ? kStored[i].name : "") << kStored[i].name;
        EXPECT_EQ(readFile(kStored[i].sfn), kStored[i].name);   // the 8.3 form opens it too
    }
    expectFsckCleanAfterSave();
}

TEST_F(Names, NumberedShortNamesStayUnique) {
    std::set<std::string> sfns;
    for (int i = 0; i < 30; i++) {
        const std::string name = "Long file name " + std::to_string(i) + ".text";
        ASSERT_EQ(writeFile(name.c_str(), name), FR_OK);
    }
    const std::vector<Entry> entries = list("/");
    ASSERT_EQ(entries.size(), 30u);
    for (size_t i = 0; i < entries.size(); i++) {
        sfns.insert(entries[i].sfn);
        EXPECT_EQ(readFile(entries[i].sfn.c_str()), entries[i].lfn);
        // This holds for every entry, so a two-digit tail has to shorten the base rather than
        // lengthen the name.
        EXPECT_EQ(entries[i].sfn.size(), 12u) << entries[i].sfn;      // 8.3 with the extension cut to 3
    }
    // Thirty distinct 8.3 forms, so no alias was reused.
    EXPECT_EQ(sfns.size(), 30u);
    EXPECT_EQ(entries[0].sfn, "LONGFI~1.TEX");
    // Tails are numbered in creation order: the fourth file gets ~4.
    EXPECT_EQ(entries[3].sfn, "LONGFI~4.TEX");
    expectFsckCleanAfterSave();
}

TEST_F(Names, LookupIgnoresCase) {
    ASSERT_EQ(writeFile("Caf\x82.txt", "cafe"), FR_OK);
    ASSERT_EQ(f_mkdir("Some Dir"), FR_OK);
    ASSERT_EQ(writeFile("some dir/Inner File.TXT", "inner"), FR_OK);
    EXPECT_EQ(readFile("CAF\x90.TXT"), "cafe");                 // É matches é
    EXPECT_EQ(readFile("SOME DIR/inner file.txt"), "inner");
    // A backslash works as a separator too.
    EXPECT_EQ(readFile("\\Some Dir\\INNER FILE.txt"), "inner");
    // Leading and repeated separators are collapsed.
    EXPECT_EQ(readFile("//some dir///inner file.txt"), "inner");
    FIL f;
    // The accented letter does not match a plain E.
    EXPECT_EQ(f_open(&f, "CAFE.TXT", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&f, "caf\x82.txt", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    EXPECT_EQ(f_mkdir("SOME DIR"), FR_EXIST);
    EXPECT_EQ(f_rename("Caf\x82.txt", "CAF\x82.TXT"), FR_EXIST);   // the same object
}

TEST_F(Names, CurrentDirectoryAndDots) {
    char cwd[256];
    ASSERT_EQ(f_getcwd(cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    ASSERT_EQ(f_mkdir("logs"), FR_OK);
    ASSERT_EQ(f_mkdir("logs/A long directory name"), FR_OK);
    ASSERT_EQ(writeFile("logs/A long directory name/f.txt", "f"), FR_OK);
    ASSERT_EQ(f_chdir("logs/a long directory name/"), FR_OK);     // a trailing separator names the directory
    ASSERT_EQ(f_getcwd(cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/logs/A long directory name");
    EXPECT_EQ(readFile("f.txt"), "f");
    EXPECT_EQ(readFile("./f.txt"), "f");
    EXPECT_EQ(readFile("../A LONG DIRECTORY NAME/f.txt"), "f");

    // An empty path lists the current directory; a subdirectory lists its "." and ".." entries
    // first.
    const std::vector<Entry> here = list("");
    ASSERT_EQ(here.size(), 3u);
    EXPECT_EQ(here[0].sfn, ".");
    EXPECT_EQ(here[1].sfn, "..");
    EXPECT_EQ(here[2].sfn, "f.txt");
    EXPECT_EQ(here[0].attr & AM_DIR, AM_DIR);

    ASSERT_EQ(f_chdir(".."), FR_OK);
    ASSERT_EQ(f_getcwd(cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/logs");
    ASSERT_EQ(f_chdir("../../.."), FR_OK);                     // ".." at the root stays there
    ASSERT_EQ(f_getcwd(cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    // Dots resolve as the path is walked: /logs/.. is the root, and "." stays where it is.
    ASSERT_EQ(f_chdir("/logs/../logs/./A long directory name"), FR_OK);

    char small[10];
    // Ten bytes are too few for the 27-character path; the buffer is still left holding an empty
    // string.
    EXPECT_EQ(f_getcwd(small, sizeof small), FR_NOT_ENOUGH_CORE);
    EXPECT_STREQ(small, "");
    char tiny[1] = {'x'};
    // Even a one-byte buffer is written: its only byte becomes the terminator.
    EXPECT_EQ(f_getcwd(tiny, 1), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(tiny[0], 0);
    ASSERT_EQ(f_getcwd(cwd, 29), FR_OK);                       // exactly enough
    EXPECT_STREQ(cwd, "/logs/A long directory name");
    ASSERT_EQ(f_chdir("/"), FR_OK);
    // From the root, ".." lists the root itself, whose only entry is logs, since the root has no
    // dot entries.
    EXPECT_EQ(list("..").size(), 1u);                          // the root's ".." is the root
    ASSERT_EQ(f_rename("logs/A long directory name", "moved"), FR_OK);
    // Goes through the moved directory's "..": after the rename it must lead to the root, not to
    // logs.
    ASSERT_EQ(f_chdir("moved/.."), FR_OK);
    ASSERT_EQ(f_getcwd(cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    expectFsckCleanAfterSave();
}

TEST_F(Names, ReadWriteSeek) {
    const std::string data = patternData(20000, 7);
    ASSERT_EQ(writeFile("f.bin", data), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&f, "f.bin", FA_READ | FA_WRITE), FR_OK);
    char buf[3000];
    UINT n;
    // The offsets straddle the 512-byte sector and 4096-byte boundaries; 19999 is the last byte,
    // so that read returns n = 1.
    const DWORD offsets[] = {0, 1, 511, 512, 4095, 4096, 8191, 19999};
    for (DWORD ofs : offsets) {
        ASSERT_EQ(f_lseek(&f, ofs), FR_OK);
        ASSERT_EQ(f_read(&f, buf, sizeof buf, &n), FR_OK);
        EXPECT_EQ(std::string(buf, n), data.substr(ofs, sizeof buf)) << ofs;
        EXPECT_EQ(f_tell(&f), ofs + n);
    }
    ASSERT_EQ(f_lseek(&f, 1000), FR_OK);
    ASSERT_EQ(f_write(&f, "PATCH", 5, &n), FR_OK);
    // Seeking past the end in write mode extends the file; the content of the gap is not checked
    // below.
    ASSERT_EQ(f_lseek(&f, 30000), FR_OK);                      // grows the file (write mode)
    EXPECT_EQ(f_size(&f), 30000u);
    ASSERT_EQ(f_write(&f, "END", 3, &n), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    std::string want = data;
    want.replace(1000, 5, "PATCH");
    const std::string got = readFile("f.bin", nullptr, 700);
    // 30000 from the seek plus the three bytes of END.
    ASSERT_EQ(got.size(), 30003u);
    EXPECT_EQ(got.substr(0, 20000), want);
    EXPECT_EQ(got.substr(30000), "END");
    ASSERT_EQ(f_open(&f, "f.bin", FA_READ), FR_OK);
    ASSERT_EQ(f_lseek(&f, 99999), FR_OK);                      // reading: clipped to the size
    EXPECT_EQ(f_tell(&f), 30003u);
    EXPECT_TRUE(f_eof(&f));
    ASSERT_EQ(f_read(&f, buf, 10, &n), FR_OK);
    // At end of file a read succeeds with zero bytes.
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_open(&f, "f.bin", FA_WRITE | FA_OPEN_ALWAYS), FR_OK);   // keeps the data
    EXPECT_EQ(f_size(&f), 30003u);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_open(&f, "f.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK); // truncates
    EXPECT_EQ(f_size(&f), 0u);
    ASSERT_EQ(f_close(&f), FR_OK);
    expectFsckCleanAfterSave();
}

}  // namespace
}  // namespace fattest
