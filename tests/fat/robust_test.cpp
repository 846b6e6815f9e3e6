// Damaged and hostile volumes: every case ends in an error code (or a
// bounded, harmless result), never a crash, a hang or a write outside the
// volume.
#include <algorithm>
#include <cstring>

#include "fat_fixture.h"

namespace fattest {
namespace {

void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void put32(uint8_t* p, uint32_t v) { put16(p, v); put16(p + 2, v >> 16); }
uint32_t get16(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8; }

// A FAT16 volume (module-formatted, no partition table) holding a 12-cluster
// file "f.bin" and a directory "d" with one file.
class Hostile : public FatTest {
protected:
    void SetUp() override {
        FatTest::SetUp();
        formatBlank(20000, 1, 1);
        mount();
        csize = fs.csize;
        data = patternData(12 * 512 * csize, 4);
        ASSERT_EQ(writeFile("f.bin", data), FR_OK);
        ASSERT_EQ(f_mkdir("d"), FR_OK);
        ASSERT_EQ(writeFile("d/x.txt", "x"), FR_OK);
        fatbase = fs.fatbase;
        database = fs.database;
        rootdir = fs.dirbase;
        nfatent = fs.n_fatent;
        fileEntry = findEntry(rootdir, "F       BIN");
        dirEntry = findEntry(rootdir, "D          ");
        ASSERT_NE(fileEntry, nullptr);
        ASSERT_NE(dirEntry, nullptr);
        first = get16(fileEntry + 26);
        dcl = get16(dirEntry + 26);
        ASSERT_EQ(f_mount(nullptr, "", 0), FR_OK);
        disk().record = true;
    }
    void TearDown() override {
        // Whatever happened, nothing was written outside the volume.
        for (uint32_t s : disk().writtenSectors) EXPECT_LT(s, 20000u);
        FatTest::TearDown();
    }
    uint8_t* sector(uint32_t s) { return disk().image.data() + size_t(s) * 512; }
    uint8_t* findEntry(uint32_t dirSect, const char* name) {
        for (uint32_t i = 0; i < 512 * 32; i += 32) {
            uint8_t* e = sector(dirSect) + i;
            if (std::memcmp(e, name, 11) == 0) return e;
        }
        return nullptr;
    }
    uint8_t* fat(uint32_t clst) { return sector(fatbase) + clst * 2; }
    void setFat(uint32_t clst, uint32_t v) {
        put16(fat(clst), v);
        put16(fat(clst) + fs.fsize * 512, v);   // the second FAT alike
    }
    FRESULT readAll(const char* path) {
        FRESULT r;
        readFile(path, &r, 3000);
        return r;
    }

    uint32_t csize = 0, fatbase = 0, database = 0, rootdir = 0, nfatent = 0, first = 0, dcl = 0;
    uint8_t* fileEntry = nullptr;
    uint8_t* dirEntry = nullptr;
    std::string data;
};

struct BootDamage {
    const char* what;
    unsigned offset;
    unsigned len;       // 1, 2 or 4 bytes
    uint32_t value;
};
constexpr BootDamage kBootDamage[] = {
    {"no signature", 510, 2, 0},          {"1024-byte sectors", 11, 2, 1024},
    {"3 sectors a cluster", 13, 1, 3},     {"0 sectors a cluster", 13, 1, 0},
    {"no FAT", 16, 1, 0},                  {"3 FATs", 16, 1, 3},
    {"no reserved sectors", 14, 2, 0},     {"odd root size", 17, 2, 7},
    {"volume smaller than its FATs", 19, 2, 10}, {"FAT too small", 22, 2, 1},
    {"FAT size 0", 22, 2, 0},              {"no root directory", 17, 2, 0},
};

TEST_F(Hostile, DamagedBootSector) {
    const Buffer good = disk().image;
    for (const BootDamage& c : kBootDamage) {
        disk().image = good;
        uint8_t* b = sector(0);
        for (unsigned i = 0; i < c.len; i++) b[c.offset + i] = uint8_t(c.value >> (8 * i));
        EXPECT_EQ(f_mount(&fs, "", 1), FR_NO_FILESYSTEM) << c.what;
    }
    disk().image = good;
    const std::string junk = patternData(512, 99);
    std::memcpy(sector(0), junk.data(), 512);
    EXPECT_EQ(f_mount(&fs, "", 1), FR_NO_FILESYSTEM);
    EXPECT_TRUE(disk().writtenSectors.empty());
}

TEST_F(Hostile, PartitionTablePointingAnywhere) {
    // Move the volume's boot sector away and leave a table in sector 0.
    uint8_t* s0 = sector(0);
    std::memset(s0, 0, 446);
    std::memset(s0 + 446, 0, 64);
    s0[446 + 4] = 0x06;
    put32(s0 + 446 + 8, 0x7FFFFFF0);         // past the end of the disk
    EXPECT_EQ(f_mount(&fs, "", 1), FR_DISK_ERR);
    disk().outOfRange = false;                // the module could not know: the disk refused it
    put32(s0 + 446 + 8, 100);                 // a sector that is not a boot sector
    EXPECT_EQ(f_mount(&fs, "", 1), FR_NO_FILESYSTEM);
    s0[446 + 4] = 0;                          // no partition at all
    EXPECT_EQ(f_mount(&fs, "", 1), FR_NO_FILESYSTEM);
}

TEST_F(Hostile, FileChainThatLoops) {
    setFat(first + 3, first + 1);             // the fourth cluster leads back to the second
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
    EXPECT_EQ(readAll("f.bin"), FR_INT_ERR);
    FIL f;
    ASSERT_EQ(f_open(&f, "f.bin", FA_READ), FR_OK);
    EXPECT_EQ(f_lseek(&f, DWORD(data.size())), FR_INT_ERR);
    EXPECT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_open(&f, "f.bin", FA_WRITE | FA_OPEN_ALWAYS), FR_OK);
    ASSERT_EQ(f_lseek(&f, DWORD(data.size())), FR_INT_ERR);
    UINT bw;
    EXPECT_EQ(f_write(&f, "x", 1, &bw), FR_INT_ERR);   // the error sticks
    EXPECT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(f_unlink("f.bin"), FR_OK);               // freeing ends at a freed cluster
    EXPECT_EQ(get16(fat(first)), 0u);
}

struct ChainDamage {
    const char* what;
    uint32_t at;        // cluster index in the file's chain whose entry is damaged
    uint32_t value;     // absolute, or relative to n_fatent when `past` is set
    bool past;
};
constexpr ChainDamage kChainDamage[] = {
    {"free cluster inside the chain", 1, 0, false},
    {"reserved value 1", 1, 1, false},
    {"points past the last cluster", 1, 0, true},
    {"points far outside", 1, 0xFFF0 - 0, false},
    {"ends early", 2, 0xFFFF, false},
};

TEST_F(Hostile, FileChainBrokenOrOutside) {
    const Buffer good = disk().image;
    for (const ChainDamage& c : kChainDamage) {
        disk().image = good;
        setFat(first + c.at, c.past ? nfatent : c.value);
        ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
        EXPECT_EQ(readAll("f.bin"), FR_INT_ERR) << c.what;
        FIL f;
        ASSERT_EQ(f_open(&f, "f.bin", FA_WRITE), FR_OK);
        FRESULT r = f_lseek(&f, DWORD(data.size()));
        UINT bw = 0;
        if (r == FR_OK) r = f_write(&f, data.data(), 2048, &bw);
        EXPECT_TRUE(r == FR_INT_ERR || (r == FR_OK && c.value == 0xFFFF)) << c.what << ": " << r;
        f_close(&f);
    }
}

// A link into a cluster whose own entry is free, what a FAT sector torn by a
// power cut leaves of an allocation, ends the chain there: inside a file's
// data that is damage, and nothing is read from or written into the free
// cluster; past the data the next cluster is taken afresh in its place; a
// directory's table ends there.
TEST_F(Hostile, LinkIntoAFreeClusterEndsTheChain) {
    const Buffer good = disk().image;
    const uint32_t last = first + 11, spare = nfatent - 10;
    uint8_t* spareData = sector(database + (spare - 2) * csize);
    const std::string junk = patternData(512, 5);
    std::memcpy(spareData, junk.data(), 512);
    const Buffer withJunk = disk().image;

    setFat(last, spare);                      // past the data: the size ends in `last`
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
    EXPECT_TRUE(readFile("f.bin") == data);
    FIL f;
    ASSERT_EQ(f_open(&f, "f.bin", FA_WRITE | FA_OPEN_ALWAYS), FR_OK);
    ASSERT_EQ(f_lseek(&f, f.fsize), FR_OK);
    UINT bw;
    ASSERT_EQ(f_write(&f, "more", 4, &bw), FR_OK);
    EXPECT_EQ(f_close(&f), FR_OK);
    const uint32_t took = get16(fat(last));   // linked to the cluster it took: the next free one
    EXPECT_TRUE(took > last && took < spare) << took;
    EXPECT_EQ(get16(fat(took)), 0xFFFFu);
    EXPECT_EQ(get16(fat(spare)), 0u);
    EXPECT_EQ(std::memcmp(spareData, junk.data(), 512), 0);
    EXPECT_TRUE(readFile("f.bin") == data + "more");
    expectFsckCleanAfterSave("link-into-free.img");

    disk().image = withJunk;
    setFat(first + 4, spare);                 // inside the data
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
    FRESULT r;
    const std::string got = readFile("f.bin", &r, 512);
    EXPECT_EQ(r, FR_INT_ERR);
    EXPECT_TRUE(got == data.substr(0, 5 * 512 * csize)) << got.size();   // nothing from the free cluster
    ASSERT_EQ(f_open(&f, "f.bin", FA_WRITE), FR_OK);
    EXPECT_EQ(f_lseek(&f, DWORD(data.size())), FR_INT_ERR);
    f_close(&f);
    ASSERT_EQ(f_open(&f, "f.bin", FA_WRITE), FR_OK);
    std::string over(data.size(), 'o');
    EXPECT_EQ(f_write(&f, over.data(), UINT(over.size()), &bw), FR_INT_ERR);   // overwriting runs into it
    EXPECT_EQ(bw, 5 * 512 * csize);
    f_close(&f);
    EXPECT_EQ(get16(fat(spare)), 0u);
    EXPECT_EQ(std::memcmp(spareData, junk.data(), 512), 0);

    disk().image = withJunk;
    setFat(dcl, spare);                       // the table of "d" leads into it
    uint8_t* table = sector(database + (dcl - 2) * csize);
    for (uint32_t i = 3; i < 16 * csize; i++) table[i * 32] = 0xE5;   // no end mark: the walk reaches the link
    for (uint32_t i = 0; i < 16; i++) {
        std::memcpy(spareData + i * 32, "JUNK    BIN", 11);
        spareData[i * 32 + 11] = 0x20;
    }
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
    DIR d;
    ASSERT_EQ(f_opendir(&d, "d"), FR_OK);
    int n = 0;
    FILINFO fi{};
    while ((r = f_readdir(&d, &fi)) == FR_OK && fi.fname[0]) n++;
    EXPECT_EQ(r, FR_OK);
    EXPECT_EQ(n, 3);                          // ".", ".." and x.txt
    EXPECT_EQ(f_closedir(&d), FR_OK);
    EXPECT_EQ(f_stat("d/junk.bin", nullptr), FR_NO_FILE);
}

TEST_F(Hostile, ImpossibleEntries) {
    const Buffer good = disk().image;
    put32(fileEntry + 28, 0xFFFFFFFF);        // larger than the volume
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
    FIL f;
    EXPECT_EQ(f_open(&f, "f.bin", FA_READ), FR_INT_ERR);

    disk().image = good;
    put32(fileEntry + 28, uint32_t(data.size()) + 3 * 512 * csize);   // more than its chain
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
    EXPECT_EQ(readAll("f.bin"), FR_INT_ERR);

    disk().image = good;
    put16(fileEntry + 26, 1);                 // start cluster 1
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
    EXPECT_EQ(readAll("f.bin"), FR_INT_ERR);
    put16(fileEntry + 26, 0);                 // data without a chain
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
    EXPECT_EQ(readAll("f.bin"), FR_INT_ERR);
    ASSERT_EQ(f_open(&f, "f.bin", FA_READ), FR_OK);
    EXPECT_EQ(f_lseek(&f, 100), FR_INT_ERR);
    f_close(&f);
    EXPECT_TRUE(disk().writtenSectors.empty());   // reading never allocates

    disk().image = good;
    put16(dirEntry + 26, uint32_t(nfatent + 5));  // a directory outside the volume
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
    DIR d;
    EXPECT_EQ(f_opendir(&d, "d"), FR_INT_ERR);
    EXPECT_EQ(f_open(&f, "d/x.txt", FA_READ), FR_INT_ERR);
    EXPECT_EQ(f_unlink("d"), FR_INT_ERR);
    EXPECT_EQ(f_chdir("d"), FR_OK);            // only the entry is read
    char cwd[64];
    EXPECT_EQ(f_getcwd(cwd, sizeof cwd), FR_INT_ERR);
}

TEST_F(Hostile, DirectoryChainThatLoops) {
    setFat(dcl, dcl);                         // the directory's only cluster leads to itself
    uint8_t* table = disk().image.data() + size_t(database + (dcl - 2) * csize) * 512;
    for (uint32_t i = 3; i < 16 * csize; i++) table[i * 32] = 0xE5;   // no end mark: the walk goes on
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
    DIR d;
    ASSERT_EQ(f_opendir(&d, "d"), FR_OK);
    FILINFO fi{};
    FRESULT r;
    int n = 0;
    while ((r = f_readdir(&d, &fi)) == FR_OK && fi.fname[0]) n++;
    EXPECT_EQ(r, FR_INT_ERR);
    EXPECT_LT(n, 1000);
    EXPECT_EQ(f_closedir(&d), FR_OK);
    EXPECT_EQ(f_stat("d/none", nullptr), FR_INT_ERR);
    FIL f;
    EXPECT_EQ(f_open(&f, "d/new.txt", FA_WRITE | FA_CREATE_NEW), FR_INT_ERR);
}

TEST_F(Hostile, StrangeNamesOnDisk) {
    // An entry with control bytes, an orphan long-name entry and one with a wrong order number.
    uint8_t* e = dirEntry + 32;
    std::memcpy(e, "\x01\x02\x7F\x1B" "AB  \x03\x04\x05", 11);
    e[11] = 0x20;
    uint8_t* orphan = e + 32;
    std::memset(orphan, 0xFF, 32);
    orphan[0] = 0x41;
    orphan[11] = 0x0F;
    orphan[12] = 0;
    orphan[13] = 0x12;
    std::memcpy(orphan + 32, "PLAIN   TXT", 11);
    orphan[32 + 11] = 0x20;
    uint8_t* badOrd = orphan + 64;
    std::memset(badOrd, 0, 32);
    badOrd[0] = 0x40 | 25;                    // beyond 20 entries
    badOrd[11] = 0x0F;
    std::memcpy(badOrd + 32, "OTHER   TXT", 11);
    badOrd[32 + 11] = 0x20;
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
    DIR d;
    ASSERT_EQ(f_opendir(&d, "/"), FR_OK);
    std::vector<std::string> names;
    char lfn[256];
    for (;;) {
        FILINFO fi{};
        fi.lfname = lfn;
        fi.lfsize = sizeof lfn;
        ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
        if (!fi.fname[0]) break;
        EXPECT_LE(std::strlen(fi.fname), 12u);
        names.push_back(lfn[0] ? lfn : fi.fname);
    }
    EXPECT_EQ(f_closedir(&d), FR_OK);
    EXPECT_NE(std::find(names.begin(), names.end(), "PLAIN.TXT"), names.end());   // the orphan is ignored
    EXPECT_NE(std::find(names.begin(), names.end(), "OTHER.TXT"), names.end());
    EXPECT_EQ(readFile("plain.txt"), "");
    EXPECT_EQ(names.size(), 5u);
}

TEST(HostileFsInfo, FreeCountFromFsInfoIsCheckedAndRepaired) {
    disk().image.clear();
    resetAll();
    disk().resize(70000);
    FATFS fs{};
    ASSERT_EQ(f_mount(&fs, "", 0), FR_OK);
    ASSERT_EQ(f_mkfs("", 1, 1), FR_OK);
    uint8_t* fsi = disk().image.data() + 512;
    put32(fsi + 488, 0xFFFFFF00u);            // more free clusters than exist
    put32(fsi + 492, 0xFFFFFF00u);
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
    DWORD nfree;
    FATFS* vol;
    ASSERT_EQ(f_getfree("", &nfree, &vol), FR_OK);
    EXPECT_EQ(nfree, vol->n_fatent - 3);      // counted: all but the root's cluster
    put32(fsi + 488, 0);                      // claims a full volume
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
    ASSERT_EQ(f_mkdir("still"), FR_OK);       // allocation looks at the FAT, not the hint
    EXPECT_EQ(hooks().held, 0);
}

}  // namespace
}  // namespace fattest
