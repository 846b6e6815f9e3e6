// Writes that fail part way, at seeded random points of a long write.
//
// A failure the disk recovers from (a CRC error, a card that answers again):
// the file is closed with what was really written, the clusters taken for
// the rest are given back, and fsck.fat finds nothing.
//
// A card pulled for good: from the pull on no sector reaches the medium, so
// the open file keeps the entry it had on the card (0 bytes when new) while
// the FAT already holds the clusters allocated for it. Every file closed
// before the pull is intact, and fsck.fat finds nothing but those unowned
// clusters (and, pulled between the two FAT copies, copies that differ).
#include "fat_fixture.h"

#include <random>
#include <regex>
#include <sstream>

namespace fattest {
namespace {

constexpr Volume kVolumes[] = {{"fat12", 2048, 0}, {"fat16", 12000, 0}, {"fat32", 70000, 1}};
constexpr int kPulls = 16;
constexpr UINT kChunk = 3000;   // not a sector multiple: partial sectors pass the window too

class FailedWrite : public FatTest, public ::testing::WithParamInterface<Volume> {
protected:
    void SetUp() override {
        FatTest::SetUp();
        formatBlank(GetParam().nsect, 1, GetParam().au);
        ASSERT_EQ(writeFile("keep.bin", keep), FR_OK);
        ASSERT_EQ(f_mkdir("sub"), FR_OK);
        ASSERT_EQ(f_mount(nullptr, "", 0), FR_OK);
        base = disk().image;
        image.path = workFile(std::string(GetParam().name) + "-failed.img");
    }

    // From the base volume, writes sub/big.bin until the disk fails after
    // `sectors` more sectors; the bytes written.
    UINT writeUntilFailure(int64_t sectors, FIL& f) {
        disk().image = base;
        resetAll();
        mount();
        EXPECT_EQ(f_open(&f, "sub/big.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
        disk().failWritesAfter = sectors;
        UINT total = 0;
        FRESULT r = FR_OK;
        for (UINT off = 0; r == FR_OK && off < data.size(); off += kChunk) {
            UINT bw = 0;
            r = f_write(&f, data.data() + off, std::min<UINT>(kChunk, UINT(data.size() - off)), &bw);
            total += bw;
        }
        EXPECT_EQ(r, FR_DISK_ERR) << "the write outlasted the failure after " << sectors << " sectors";
        return total;
    }

    int64_t pullPoint() { return std::uniform_int_distribution<int64_t>(0, 800)(rng); }

    const std::string keep = patternData(5000, 7);
    const std::string data = patternData(400000, 3);
    Buffer base;
    std::mt19937 rng{17};
};

TEST_P(FailedWrite, RecoveredDiskKeepsWhatWasWritten) {
    for (int i = 0; i < kPulls; ++i) {
        const int64_t at = pullPoint();
        SCOPED_TRACE("failure after " + std::to_string(at) + " sectors");
        FIL f;
        const UINT total = writeUntilFailure(at, f);
        disk().failWritesAfter = -1;
        EXPECT_EQ(f_close(&f), FR_OK);
        expectFsckClean();
        EXPECT_TRUE(readFile("sub/big.bin") == data.substr(0, total)) << total << " bytes were written";
        EXPECT_TRUE(readFile("keep.bin") == keep);
        ASSERT_EQ(f_mount(nullptr, "", 0), FR_OK);
    }
}

TEST_P(FailedWrite, PulledCardLosesOnlyTheOpenFilesClusters) {
    // fsck.fat's lines that a pull may cause: clusters no entry owns (one of
    // them half written where a FAT12 entry spans two sectors), FAT copies
    // that differ; and its lines that report no finding.
    const std::regex allowed(
        "|fsck\\.fat .*|Checking we can access .*|Starting check.*|FATs differ but appear to be intact\\."
        "|  Using first FAT\\.|Reclaimed \\d+ unused clusters? \\(\\d+ bytes\\)( in \\d+ chains?)?\\."
        "|Cluster \\d+ out of range \\(\\d+ > \\d+\\)\\. Setting to EOF\\.|Leaving filesystem unchanged\\."
        "|.*: \\d+ files, \\d+/\\d+ clusters");
    for (int i = 0; i < kPulls; ++i) {
        const int64_t at = pullPoint();
        SCOPED_TRACE("pulled after " + std::to_string(at) + " sectors");
        FIL f;
        writeUntilFailure(at, f);
        EXPECT_EQ(f_close(&f), FR_DISK_ERR);
        saveImage();
        const RunResult r = fsck(image);
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(std::regex_match(line, allowed)) << "fsck.fat: " << line << "\n" << r.out;
        const RunResult kept = mtools(image, "mtype", "::/keep.bin");
        EXPECT_TRUE(kept.status == 0 && kept.out == keep) << kept.out.substr(0, 200);
        ASSERT_EQ(f_mount(nullptr, "", 0), FR_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, FailedWrite, ::testing::ValuesIn(kVolumes),
                         [](const ::testing::TestParamInfo<Volume>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace fattest
