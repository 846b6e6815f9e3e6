// Common fixture of the FAT module's tests: a fresh RAM disk and hooks per
// test, helpers to format, mount, write and read through the module, and
// checks that every call gave back its grant and its name buffer.
#ifndef VELKOR_TESTS_FAT_FIXTURE_H
#define VELKOR_TESTS_FAT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "fat_disk.h"
#include "fat_tools.h"
#include "ff.h"

namespace fattest {

class FatTest : public ::testing::Test {
protected:
    void SetUp() override {
        disk().image.clear();
        resetAll();
    }
    void TearDown() override {
        EXPECT_EQ(hooks().held, 0) << "a call kept the volume's grant";
        EXPECT_EQ(hooks().outstanding, 0) << "a long-name buffer was not given back";
        EXPECT_FALSE(disk().outOfRange) << "an access went past the end of the medium";
    }

    // A blank disk of `nsect` sectors formatted by the module (sfd 1: no table).
    void formatBlank(uint32_t nsect, BYTE sfd = 1, UINT au = 0) {
        disk().resize(nsect);
        ASSERT_EQ(f_mount(&fs, "", 0), FR_OK);
        ASSERT_EQ(f_mkfs("", sfd, au), FR_OK);
    }
    void useImage(const ToolImage& img) {
        image = img;
        disk().load(img.path);
    }
    void mount() { ASSERT_EQ(f_mount(&fs, "0:", 1), FR_OK); }
    void saveImage() { disk().save(image.path); }

    FRESULT writeFile(const char* path, const std::string& data, BYTE mode = FA_WRITE | FA_CREATE_ALWAYS) {
        FIL f;
        FRESULT r = f_open(&f, path, mode);
        if (r != FR_OK) return r;
        UINT bw = 0;
        r = f_write(&f, data.data(), UINT(data.size()), &bw);
        const FRESULT c = f_close(&f);
        if (r == FR_OK && bw != data.size()) r = FR_DENIED;
        return r != FR_OK ? r : c;
    }
    std::string readFile(const char* path, FRESULT* res = nullptr, UINT chunk = 4096) {
        FIL f;
        std::string out;
        FRESULT r = f_open(&f, path, FA_READ);
        if (r == FR_OK) {
            std::string buf(chunk, '\0');
            UINT br;
            while ((r = f_read(&f, buf.data(), chunk, &br)) == FR_OK && br) out.append(buf.data(), br);
            const FRESULT c = f_close(&f);
            if (r == FR_OK) r = c;
        }
        if (res) *res = r;
        return out;
    }
    // For a volume formatted in RAM by the module: write it out and check it.
    void expectFsckCleanAfterSave(const std::string& name = "ram.img", uint32_t offset = 0) {
        image.path = workFile(name);
        image.offset = offset;
        expectFsckClean();
    }
    void expectFsckClean() {
        saveImage();
        const RunResult r = fsck(image);
        EXPECT_EQ(r.status, 0) << r.out;
    }

    FATFS fs{};
    ToolImage image;
};

// A volume a test formats: its name, its size in sectors and the cluster
// size f_mkfs is given (0: the format's default).
struct Volume {
    const char* name;
    uint32_t nsect;
    UINT au;
};

}  // namespace fattest

#endif
