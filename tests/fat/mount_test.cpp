// Registration and mounting through f_mount, the sync-object and memory
// hooks around every call, and the medium going away.
#include <functional>

#include "fat_fixture.h"

namespace fattest {
namespace {

class Mount : public FatTest {
protected:
    void SetUp() override {
        FatTest::SetUp();
        formatBlank(4096);
        ASSERT_EQ(writeFile("a.txt", "alpha"), FR_OK);
        ASSERT_EQ(f_mkdir("dir"), FR_OK);
    }
};

TEST_F(Mount, LazyAndImmediateRegistration) {
    ASSERT_EQ(f_mount(nullptr, "", 0), FR_OK);
    resetAll();
    ASSERT_EQ(f_mount(&fs, "0:", 0), FR_OK);               // registers only
    EXPECT_EQ(hooks().created, 1);
    EXPECT_EQ(disk().sectorsRead, 0u);
    EXPECT_EQ(hooks().requested, 0);
    EXPECT_EQ(fs.fs_type, 0);
    EXPECT_EQ(readFile("a.txt"), "alpha");                  // the first call mounts
    EXPECT_EQ(fs.fs_type, FS_FAT12);

    ASSERT_EQ(f_mount(&fs, "0", 1), FR_OK);                 // re-registers: delete, create, mount now
    EXPECT_EQ(hooks().deleted, 1);
    EXPECT_EQ(hooks().created, 2);
    EXPECT_EQ(fs.fs_type, FS_FAT12);
    EXPECT_EQ(hooks().liveObjects.size(), 1u);

    EXPECT_EQ(f_mount(nullptr, "0:", 0), FR_OK);            // unregisters
    EXPECT_EQ(hooks().deleted, 2);
    EXPECT_TRUE(hooks().liveObjects.empty());
    EXPECT_EQ(f_stat("a.txt", nullptr), FR_NOT_ENABLED);
    EXPECT_EQ(f_mount(nullptr, "", 0), FR_OK);              // nothing registered: nothing to do
    EXPECT_EQ(hooks().deleted, 2);
    EXPECT_EQ(f_mount(&fs, "1:", 1), FR_INVALID_DRIVE);
    EXPECT_EQ(f_mkfs("", 1, 0), FR_NOT_ENABLED);
}

TEST_F(Mount, RegistrationSurvivesAFailedMount) {
    disk().present = false;
    EXPECT_EQ(f_mount(&fs, "", 1), FR_NOT_READY);
    EXPECT_EQ(f_stat("a.txt", nullptr), FR_NOT_READY);
    disk().present = true;                                   // the card arrives
    EXPECT_EQ(readFile("a.txt"), "alpha");

    Buffer saved = disk().image;
    std::fill(disk().image.begin(), disk().image.begin() + 512, 0);
    EXPECT_EQ(f_mount(&fs, "", 1), FR_NO_FILESYSTEM);
    disk().image = saved;
    EXPECT_EQ(readFile("a.txt"), "alpha");
}

TEST_F(Mount, MediumChangeRemounts) {
    FIL f;
    ASSERT_EQ(f_open(&f, "a.txt", FA_READ), FR_OK);
    disk().initialized = false;                              // the card was pulled and put back
    char c;
    UINT n;
    EXPECT_EQ(f_read(&f, &c, 1, &n), FR_NOT_READY);
    EXPECT_EQ(readFile("a.txt"), "alpha");                   // a call on a name mounts again
    EXPECT_EQ(f_read(&f, &c, 1, &n), FR_INVALID_OBJECT);     // objects of the old mount are gone
}

// A medium pulled after a listing: nothing is answered from the sectors the
// volume still holds (the root directory is in its window); every call fails
// as a drive that is not ready, without a sector read, until it is back.
TEST_F(Mount, PulledMediumAnswersNothingFromTheWindow) {
    DIR open{};
    FILINFO fi{};
    ASSERT_EQ(f_opendir(&open, "/"), FR_OK);
    ASSERT_EQ(f_readdir(&open, &fi), FR_OK);
    disk().present = false;
    disk().resetCounters();
    DIR d{};
    FIL f{};
    DWORD nfree;
    FATFS* vol;
    char cwd[16];
    const std::pair<const char*, std::function<FRESULT()>> calls[] = {
        {"f_readdir", [&] { return f_readdir(&open, &fi); }},  // first: a mount attempt ends the old objects
        {"f_opendir", [&] { return f_opendir(&d, "/"); }},
        {"f_stat", [&] { return f_stat("a.txt", &fi); }},
        {"f_open", [&] { return f_open(&f, "a.txt", FA_READ); }},
        {"f_getfree", [&] { return f_getfree("", &nfree, &vol); }},
        {"f_getcwd", [&] { return f_getcwd(cwd, sizeof cwd); }},
        {"f_chdir", [&] { return f_chdir("dir"); }},
        {"f_mkdir", [&] { return f_mkdir("new"); }},
        {"f_unlink", [&] { return f_unlink("a.txt"); }},
        {"f_rename", [&] { return f_rename("a.txt", "b.txt"); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), FR_NOT_READY) << name;
    EXPECT_EQ(disk().readCalls + disk().writeCalls, 0u);
    disk().present = true;
    EXPECT_EQ(readFile("a.txt"), "alpha");
    EXPECT_EQ(f_readdir(&open, &fi), FR_INVALID_OBJECT);
}

TEST_F(Mount, WriteProtectedMedium) {
    disk().protect = true;
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
    EXPECT_EQ(readFile("a.txt"), "alpha");
    FIL f;
    EXPECT_EQ(f_open(&f, "a.txt", FA_WRITE), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir("x"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_unlink("a.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkfs("", 1, 0), FR_WRITE_PROTECTED);
}

TEST_F(Mount, UnregisteringRefusedWhileTheVolumeIsInUse) {
    hooks().failDelete = true;                               // the OS layer says a task holds the lock
    EXPECT_EQ(f_mount(nullptr, "", 0), FR_INT_ERR);
    FATFS other{};
    EXPECT_EQ(f_mount(&other, "", 1), FR_INT_ERR);
    EXPECT_EQ(readFile("a.txt"), "alpha");                   // still registered and mounted
    hooks().failDelete = false;
    hooks().failCreate = true;
    EXPECT_EQ(f_mount(&other, "", 1), FR_INT_ERR);
    EXPECT_EQ(f_stat("a.txt", nullptr), FR_NOT_ENABLED);     // the old one is gone, the new one not there
}

// Every call that reaches the volume takes its grant exactly once and gives
// it back, whatever its result; calls on an invalid object take nothing.
TEST_F(Mount, OneGrantPerCall) {
    FIL f{}, g{};
    DIR d{};
    FILINFO fi{};
    char buf[64];
    UINT n;
    DWORD nfree;
    FATFS* vol;
    const std::pair<const char*, std::function<FRESULT()>> calls[] = {
        {"f_open", [&] { return f_open(&f, "a.txt", FA_READ | FA_WRITE); }},
        {"f_read", [&] { return f_read(&f, buf, 3, &n); }},
        {"f_lseek", [&] { return f_lseek(&f, 10000); }},
        {"f_write", [&] { return f_write(&f, "xyz", 3, &n); }},
        {"f_sync", [&] { return f_sync(&f); }},
        {"f_close", [&] { return f_close(&f); }},
        {"f_open missing", [&] { return f_open(&g, "zz/none", FA_READ); }},
        {"f_opendir", [&] { return f_opendir(&d, "dir"); }},
        {"f_readdir", [&] { return f_readdir(&d, &fi); }},
        {"f_closedir", [&] { return f_closedir(&d); }},
        {"f_stat", [&] { return f_stat("a.txt", &fi); }},
        {"f_mkdir", [&] { return f_mkdir("new"); }},
        {"f_chmod", [&] { return f_chmod("new", AM_HID, AM_HID); }},
        {"f_rename", [&] { return f_rename("new", "dir/new"); }},
        {"f_chdir", [&] { return f_chdir("dir"); }},
        {"f_getcwd", [&] { return f_getcwd(buf, sizeof buf); }},
        {"f_unlink", [&] { return f_unlink("new"); }},
        {"f_getfree", [&] { return f_getfree("", &nfree, &vol); }},
        {"f_mount now", [&] { return f_mount(&fs, "", 1); }},
        {"f_mkfs", [&] { return f_mkfs("", 1, 0); }},
    };
    for (const auto& [name, call] : calls) {
        const int req = hooks().requested, rel = hooks().released;
        call();
        EXPECT_EQ(hooks().requested - req, 1) << name;
        EXPECT_EQ(hooks().released - rel, 1) << name;
        EXPECT_EQ(hooks().held, 0) << name;
    }
    const int req = hooks().requested;
    EXPECT_EQ(f_read(&f, buf, 1, &n), FR_INVALID_OBJECT);   // closed
    EXPECT_EQ(f_readdir(&d, &fi), FR_INVALID_OBJECT);
    EXPECT_EQ(hooks().requested, req);
}

TEST_F(Mount, RefusedGrantIsATimeout) {
    FIL f;
    ASSERT_EQ(f_open(&f, "a.txt", FA_READ), FR_OK);
    hooks().refuseGrant = true;
    const int rel = hooks().released;
    char c;
    UINT n;
    EXPECT_EQ(f_read(&f, &c, 1, &n), FR_TIMEOUT);
    EXPECT_EQ(f_stat("a.txt", nullptr), FR_TIMEOUT);
    EXPECT_EQ(f_mkdir("x"), FR_TIMEOUT);
    EXPECT_EQ(f_close(&f), FR_TIMEOUT);
    EXPECT_EQ(f_mount(&fs, "", 1), FR_TIMEOUT);
    EXPECT_EQ(hooks().released, rel);                        // nothing given back that was not granted
    hooks().refuseGrant = false;
    EXPECT_EQ(f_stat("x", nullptr), FR_NO_FILE);
}

TEST_F(Mount, LongNameBufferPerCall) {
    const int allocs = hooks().allocs, frees = hooks().frees;
    FILINFO fi{};
    ASSERT_EQ(f_stat("a.txt", &fi), FR_OK);
    EXPECT_EQ(hooks().allocs - allocs, 1);
    EXPECT_EQ(hooks().frees - frees, 1);
    FIL f;
    ASSERT_EQ(f_open(&f, "a.txt", FA_READ), FR_OK);
    hooks().failAlloc = true;
    char buf[8];
    UINT n;
    EXPECT_EQ(f_read(&f, buf, 5, &n), FR_OK);                // no names involved
    EXPECT_EQ(std::string(buf, n), "alpha");
    FIL g;
    EXPECT_EQ(f_open(&g, "a.txt", FA_READ), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(f_mkdir("x"), FR_NOT_ENOUGH_CORE);
    DIR d;
    EXPECT_EQ(f_opendir(&d, "/"), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(f_close(&f), FR_OK);
    hooks().failAlloc = false;
    EXPECT_EQ(f_stat("x", nullptr), FR_NO_FILE);
}

TEST_F(Mount, FreeSpaceAndTimeStamps) {
    DWORD nfree = 0;
    FATFS* vol = nullptr;
    ASSERT_EQ(f_getfree("0:", &nfree, &vol), FR_OK);
    ASSERT_EQ(writeFile("b.bin", std::string(vol->csize * 512 * 3 + 1, 'b')), FR_OK);
    DWORD after = 0;
    ASSERT_EQ(f_getfree("", &after, &vol), FR_OK);
    EXPECT_EQ(nfree - after, 4u);
    FILINFO fi{};
    ASSERT_EQ(f_stat("b.bin", &fi), FR_OK);
    EXPECT_EQ(fi.fdate, kFatTime >> 16);
    EXPECT_EQ(fi.ftime, kFatTime & 0xFFFF);
    EXPECT_EQ(fi.fattrib, AM_ARC);
    EXPECT_EQ(f_getfree("1:", &nfree, &vol), FR_INVALID_DRIVE);
}

}  // namespace
}  // namespace fattest
