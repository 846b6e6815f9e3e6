// A volume that fills up and a disk that fails: short writes, consistent
// files, sticky errors.
#include "fat_fixture.h"

namespace fattest {
namespace {

constexpr Volume kVolumes[] = {{"fat12", 1024, 0}, {"fat16", 12000, 0}, {"fat32", 70000, 1}};

class Full : public FatTest, public ::testing::WithParamInterface<Volume> {};

TEST_P(Full, FullVolumeGivesAShortWriteAndAConsistentFile) {
    formatBlank(GetParam().nsect, 1, GetParam().au);
    ASSERT_EQ(writeFile("keep.txt", "keep"), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&f, "fill.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    const std::string chunk = patternData(4096 + 100, 3);   // not a whole number of sectors
    std::string written;
    UINT bw = 0;
    do {
        ASSERT_EQ(f_write(&f, chunk.data(), UINT(chunk.size()), &bw), FR_OK);
        written += chunk.substr(0, bw);
    } while (bw == chunk.size());
    ASSERT_EQ(f_write(&f, chunk.data(), 10, &bw), FR_OK);
    EXPECT_EQ(bw, 0u);
    EXPECT_EQ(f_size(&f), written.size());
    ASSERT_EQ(f_close(&f), FR_OK);

    DWORD nfree = 99;
    FATFS* vol;
    ASSERT_EQ(f_getfree("", &nfree, &vol), FR_OK);
    EXPECT_EQ(nfree, 0u);
    EXPECT_EQ(written.size() % (vol->csize * 512), 0u) << "the last cluster is filled";
    EXPECT_EQ(f_mkdir("nospace"), FR_DENIED);
    expectFsckCleanAfterSave(std::string(GetParam().name) + "-full.img");
    const RunResult out = mtools(image, "mtype", "::/fill.bin");
    EXPECT_TRUE(out.out == written) << "mtype read " << out.out.size() << " of " << written.size();

    ASSERT_EQ(f_unlink("fill.bin"), FR_OK);
    ASSERT_EQ(f_mkdir("space"), FR_OK);
    EXPECT_EQ(readFile("keep.txt"), "keep");
    expectFsckClean();
}

INSTANTIATE_TEST_SUITE_P(Types, Full, ::testing::ValuesIn(kVolumes),
                         [](const ::testing::TestParamInfo<Volume>& i) { return std::string(i.param.name); });

// A 2 MiB disk formatted afresh and mounted on `fs`, with f.bin created
// for writing in `f`.
void newFileOnAFreshVolume(FATFS& fs, FIL& f) {
    disk().image.clear();
    resetAll();
    disk().resize(4096);
    ASSERT_EQ(f_mount(&fs, "", 0), FR_OK);
    ASSERT_EQ(f_mkfs("", 1, 0), FR_OK);
    ASSERT_EQ(f_open(&f, "f.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
}

TEST(FullDisk, HardErrorsStickToTheFile) {
    FATFS fs{};
    FIL f;
    ASSERT_NO_FATAL_FAILURE(newFileOnAFreshVolume(fs, f));
    const std::string data = patternData(8192, 1);
    disk().failWritesAfter = 3;
    UINT bw;
    EXPECT_EQ(f_write(&f, data.data(), UINT(data.size()), &bw), FR_DISK_ERR);
    EXPECT_EQ(f_error(&f), FR_DISK_ERR);
    disk().failWritesAfter = -1;
    EXPECT_EQ(f_write(&f, data.data(), 10, &bw), FR_DISK_ERR);
    char c;
    EXPECT_EQ(f_read(&f, &c, 1, &bw), FR_DISK_ERR);
    disk().failReadsAfter = 0;
    FIL g;
    EXPECT_EQ(f_mount(&fs, "", 1), FR_DISK_ERR);
    EXPECT_EQ(f_open(&g, "f.bin", FA_READ), FR_DISK_ERR);
    EXPECT_EQ(hooks().held, 0);
    EXPECT_EQ(hooks().outstanding, 0);
    EXPECT_EQ(f_mount(nullptr, "", 0), FR_OK);   // `fs` goes out of scope
}

// A sync that failed is not forgotten: f_close writes the entry again
// instead of answering FR_OK, and once the disk takes writes the file holds
// what was written.
TEST(FullDisk, FailedSyncIsWrittenAgainByClose) {
    FATFS fs{};
    FIL f;
    ASSERT_NO_FATAL_FAILURE(newFileOnAFreshVolume(fs, f));
    const std::string data = patternData(700, 2);
    UINT bw;
    ASSERT_EQ(f_write(&f, data.data(), UINT(data.size()), &bw), FR_OK);
    disk().failWritesAfter = 1;               // the sync's data sector goes out, its entry does not
    EXPECT_EQ(f_sync(&f), FR_DISK_ERR);
    EXPECT_EQ(f_close(&f), FR_DISK_ERR);
    disk().failWritesAfter = -1;
    EXPECT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
    ASSERT_EQ(f_open(&f, "f.bin", FA_READ), FR_OK);
    std::string back(1000, '\0');
    ASSERT_EQ(f_read(&f, back.data(), 1000, &bw), FR_OK);
    EXPECT_TRUE(back.substr(0, bw) == data) << bw;
    EXPECT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(f_mount(nullptr, "", 0), FR_OK);
}

}  // namespace
}  // namespace fattest
