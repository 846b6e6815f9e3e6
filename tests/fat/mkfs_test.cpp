// f_mkfs: the FAT type by cluster count, the partition table, and volumes
// the real tools accept and can use.
#include "fat_fixture.h"

namespace fattest {
namespace {

// One f_mkfs case: the disk size in sectors, sfd 1 for no partition table and 0 for one whose
// volume starts at sector 63, the au argument, and the FAT type expected.
struct Format {
    const char* name;
    uint32_t nsect;
    BYTE sfd;
    UINT au;
    BYTE type;      // 0: f_mkfs refuses with FR_MKFS_ABORTED
};

constexpr Format kFormats[] = {
    {"fat12_mbr_1M", 2048, 0, 0, FS_FAT12},
    {"fat12_sfd_au4096", 4000, 1, 4096, FS_FAT12},
    {"fat16_sfd_10M", 20000, 1, 0, FS_FAT16},
    {"fat16_mbr_150M", 300000, 0, 0, FS_FAT16},
    {"fat32_sfd_au1", 70000, 1, 1, FS_FAT32},
    {"fat32_sfd_auto", 1100000, 1, 0, FS_FAT32},
    {"too_small", 100, 1, 0, 0},
    {"au_between_types", 66000, 1, 1, 0},
};

class Mkfs : public FatTest, public ::testing::WithParamInterface<Format> {};

TEST_P(Mkfs, MakesVolumesTheToolsAccept) {
    const Format& c = GetParam();
    // The block size of 64 is the alignment checked on fs.database after mounting.
    disk().resize(c.nsect);
    disk().blockSize = 64;
    ASSERT_EQ(f_mount(&fs, "", 0), FR_OK);
    if (!c.type) {
        EXPECT_EQ(f_mkfs("0:", c.sfd, c.au), FR_MKFS_ABORTED);
        // A refused format leaves the disk untouched, with not one sector written.
        EXPECT_EQ(disk().sectorsWritten, 0u);
        return;
    }
    disk().record = true;
    ASSERT_EQ(f_mkfs("0:", c.sfd, c.au), FR_OK);
    // Sector 0 is cleared first and written last, the boot sector just before
    // the partition table: until the last write nothing mounts.
    const std::vector<uint32_t>& order = disk().writtenSectors;
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order.front(), 0u);
    EXPECT_EQ(order.back(), 0u);
    if (c.sfd == 0) {
        EXPECT_EQ(order[order.size() - 2], 63u);
    }
    disk().record = false;
    const uint8_t* s0 = disk().image.data();
    ASSERT_EQ(s0[510], 0x55);
    ASSERT_EQ(s0[511], 0xAA);
    if (c.sfd == 0) {
        const uint8_t* pe = s0 + 446;
        // The first partition entry at offset 446 holds the start sector in bytes 8-11 and the
        // length in bytes 12-15, little-endian; 2048 sectors give start 63 and length 1985.
        EXPECT_EQ(pe[8] | pe[9] << 8 | pe[10] << 16 | uint32_t(pe[11]) << 24, 63u);
        EXPECT_EQ(pe[12] | pe[13] << 8 | pe[14] << 16 | uint32_t(pe[15]) << 24, c.nsect - 63);
        // FAT16 gets 0x04 only below 65536 sectors, so 300000 - 63 gives 0x06.
        EXPECT_EQ(pe[4], c.type == FS_FAT32 ? 0x0C : c.type == FS_FAT12 ? 0x01 : c.nsect - 63 < 65536 ? 0x04 : 0x06);
    }
    mount();
    EXPECT_EQ(fs.fs_type, c.type);
    EXPECT_EQ(fs.volbase, c.sfd ? 0u : 63u);
    EXPECT_EQ(fs.database % 64, 0u) << "data area on an erase-block boundary";

    ASSERT_EQ(f_mkdir("www"), FR_OK);
    const std::string page = patternData(70000, 9);
    ASSERT_EQ(writeFile("www/index.html", page), FR_OK);
    // The offset is where the volume starts in the saved image, matching volbase.
    expectFsckCleanAfterSave(std::string(c.name) + ".img", c.sfd ? 0 : 63);
    DWORD nfree;
    FATFS* vol;
    ASSERT_EQ(f_getfree("", &nfree, &vol), FR_OK);
    EXPECT_EQ(uint64_t(nfree) * vol->csize * 512, mtoolsFreeBytes(image));

    const std::string host = workFile("in.bin");
    writeHostFile(host, page.substr(0, 1234));
    const RunResult cp = mtools(image, "mcopy", quote(host) + " ::/www/From-mtools.txt");
    ASSERT_EQ(cp.status, 0) << cp.out;
    const RunResult out = mtools(image, "mtype", "::/www/index.html");
    // EXPECT_TRUE keeps a mismatch report down to the byte count instead of printing two
    // 70000-byte strings.
    EXPECT_TRUE(out.out == page) << "mtype read " << out.out.size() << " bytes";
    useImage(image);
    mount();
    // The image is reloaded after mcopy wrote it, and the file is looked up in lower case although
    // it was created as From-mtools.txt.
    EXPECT_EQ(readFile("www/from-mtools.txt"), page.substr(0, 1234));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Mkfs, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace fattest
