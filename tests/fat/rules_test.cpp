// The open-object lock rules and the result codes of the calls, on a
// volume the module formatted in RAM.
#include "fat_fixture.h"

namespace fattest {
namespace {

// Each test starts on a fresh 8192-sector volume holding a.txt ("alpha"), b.txt ("beta"), an empty
// "dir" and "full", which holds one file; the tests rely on "dir" being empty and "full" not.
class Rules : public FatTest {
protected:
    void SetUp() override {
        FatTest::SetUp();
        formatBlank(8192);
        ASSERT_EQ(writeFile("a.txt", "alpha"), FR_OK);
        ASSERT_EQ(writeFile("b.txt", "beta"), FR_OK);
        ASSERT_EQ(f_mkdir("dir"), FR_OK);
        ASSERT_EQ(f_mkdir("full"), FR_OK);
        ASSERT_EQ(writeFile("full/inside.txt", "x"), FR_OK);
    }
};

// A second open of the same file, with the first still open.
struct SecondOpen {
    // The open modes of the first and second open, and the result expected from the second.
    BYTE first, second;
    FRESULT result;
};
constexpr SecondOpen kSecondOpens[] = {
    {FA_READ, FA_READ, FR_OK},
    {FA_READ, FA_WRITE, FR_LOCKED},
    {FA_READ, FA_WRITE | FA_CREATE_ALWAYS, FR_LOCKED},
    {FA_WRITE, FA_READ, FR_LOCKED},
    {FA_WRITE, FA_WRITE, FR_LOCKED},
    {FA_READ | FA_OPEN_ALWAYS, FA_READ, FR_LOCKED},   // any creating mode counts as writing
};

// Each case closes all it opened and then shows a write open succeeds, so no lock carries over
// into the next case.
TEST_F(Rules, SecondOpenFollowsTheSharingRules) {
    for (const SecondOpen& c : kSecondOpens) {
        FIL f1, f2;
        ASSERT_EQ(f_open(&f1, "a.txt", c.first), FR_OK);
        // The second open spells the name in capitals and still meets the lock of the first, so
        // both opens resolve to the same entry.
        EXPECT_EQ(f_open(&f2, "A.TXT", c.second), c.result) << int(c.first) << " then " << int(c.second);
        // Only a second open that succeeded is closed.
        if (c.result == FR_OK) {
            EXPECT_EQ(f_close(&f2), FR_OK);
        }
        EXPECT_EQ(f_close(&f1), FR_OK);
        // Closed: the file is free for anything again.
        ASSERT_EQ(f_open(&f1, "a.txt", FA_WRITE), FR_OK);
        EXPECT_EQ(f_close(&f1), FR_OK);
    }
}

TEST_F(Rules, OpenObjectsCannotBeRemovedOrRenamed) {
    FIL f;
    ASSERT_EQ(f_open(&f, "a.txt", FA_READ), FR_OK);
    EXPECT_EQ(f_unlink("a.txt"), FR_LOCKED);
    EXPECT_EQ(f_rename("a.txt", "c.txt"), FR_LOCKED);
    // Moving b.txt into "dir" also gives "dir" an entry, which is removed below while "dir" is
    // open.
    EXPECT_EQ(f_rename("b.txt", "dir/b.txt"), FR_OK);     // others are not affected
    EXPECT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(f_rename("a.txt", "c.txt"), FR_OK);

    DIR d;
    ASSERT_EQ(f_opendir(&d, "dir"), FR_OK);
    EXPECT_EQ(f_unlink("dir/b.txt"), FR_OK);               // its entries may change
    // By now "dir" is empty, so FR_LOCKED here comes from the open directory object, not from its
    // contents; a non-empty directory gives FR_DENIED instead.
    EXPECT_EQ(f_unlink("dir"), FR_LOCKED);
    EXPECT_EQ(f_rename("dir", "dir2"), FR_LOCKED);
    EXPECT_EQ(f_closedir(&d), FR_OK);
    EXPECT_EQ(f_rename("dir", "dir2"), FR_OK);
    EXPECT_EQ(f_unlink("dir2"), FR_OK);
}

// Six new files, the reader of a.txt and the open "dir" make eight objects; each further open that
// needs an entry of its own is refused.
TEST_F(Rules, EightOpenObjectsAtMost) {
    FIL files[6];
    for (int i = 0; i < 6; i++) {
        const std::string name = "f" + std::to_string(i);
        ASSERT_EQ(f_open(&files[i], name.c_str(), FA_WRITE | FA_CREATE_NEW), FR_OK) << i;
    }
    FIL ra;
    ASSERT_EQ(f_open(&ra, "a.txt", FA_READ), FR_OK);
    DIR d;
    ASSERT_EQ(f_opendir(&d, "dir"), FR_OK);                // the eighth object
    FIL more, rb;
    DIR d2;
    EXPECT_EQ(f_open(&more, "f9", FA_WRITE | FA_CREATE_NEW), FR_TOO_MANY_OPEN_FILES);
    // The refused create left no entry behind.
    EXPECT_EQ(f_stat("f9", nullptr), FR_NO_FILE);           // nothing was created
    EXPECT_EQ(f_open(&rb, "b.txt", FA_READ), FR_TOO_MANY_OPEN_FILES);
    EXPECT_EQ(f_opendir(&d2, "full"), FR_TOO_MANY_OPEN_FILES);
    FIL ra2;
    EXPECT_EQ(f_open(&ra2, "a.txt", FA_READ), FR_OK);        // a second reader shares the entry
    EXPECT_EQ(f_unlink("b.txt"), FR_OK);                     // removing needs no entry
    EXPECT_EQ(f_opendir(&d2, "/"), FR_OK);                   // the root takes none either
    EXPECT_EQ(f_close(&ra2), FR_OK);
    EXPECT_EQ(f_close(&ra), FR_OK);
    // Once both readers of a.txt are closed, a new open succeeds again.
    EXPECT_EQ(f_open(&rb, "a.txt", FA_READ), FR_OK);
    EXPECT_EQ(f_close(&rb), FR_OK);
    for (FIL& f : files) EXPECT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(f_closedir(&d), FR_OK);
}

// Remounting drive 0 with an immediate mount invalidates the open file object, and the write lock
// it held no longer blocks a new writer.
TEST_F(Rules, RemountForgetsOpenObjects) {
    FIL f;
    ASSERT_EQ(f_open(&f, "a.txt", FA_WRITE), FR_OK);
    ASSERT_EQ(f_mount(&fs, "0:", 1), FR_OK);
    UINT n;
    char c;
    // Both the read and the close reject the old object once the volume has been remounted.
    EXPECT_EQ(f_read(&f, &c, 1, &n), FR_INVALID_OBJECT);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
    FIL g;
    EXPECT_EQ(f_open(&g, "a.txt", FA_WRITE), FR_OK);
    EXPECT_EQ(f_close(&g), FR_OK);
}

// The order matters: a.txt is made read-only, then writable again and removed, so the later checks
// use b.txt; the chdir into "dir" is undone before the relative paths that follow.
TEST_F(Rules, ResultCodes) {
    FIL f;
    UINT n;
    char buf[8];
    EXPECT_EQ(f_open(&f, "missing.txt", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&f, "nodir/a.txt", FA_READ), FR_NO_PATH);
    EXPECT_EQ(f_open(&f, "a.txt/x", FA_READ), FR_NO_PATH);
    // A directory opened as a file gives FR_NO_FILE for reading but FR_DENIED for a creating open.
    EXPECT_EQ(f_open(&f, "dir", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&f, "dir", FA_WRITE | FA_CREATE_ALWAYS), FR_DENIED);
    EXPECT_EQ(f_open(&f, "/", FA_READ), FR_INVALID_NAME);
    EXPECT_EQ(f_open(&f, "a.txt", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    EXPECT_EQ(f_open(nullptr, "a.txt", FA_READ), FR_INVALID_OBJECT);

    ASSERT_EQ(f_open(&f, "a.txt", FA_READ), FR_OK);
    EXPECT_EQ(f_write(&f, "x", 1, &n), FR_DENIED);
    EXPECT_EQ(f_close(&f), FR_OK);
    // Using a closed file object gives FR_INVALID_OBJECT.
    EXPECT_EQ(f_read(&f, buf, 1, &n), FR_INVALID_OBJECT);   // closed
    ASSERT_EQ(f_open(&f, "a.txt", FA_WRITE), FR_OK);
    EXPECT_EQ(f_read(&f, buf, 1, &n), FR_DENIED);
    EXPECT_EQ(f_close(&f), FR_OK);

    ASSERT_EQ(f_chmod("a.txt", AM_RDO, AM_RDO), FR_OK);
    EXPECT_EQ(f_open(&f, "a.txt", FA_WRITE), FR_DENIED);
    EXPECT_EQ(f_open(&f, "a.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_DENIED);
    EXPECT_EQ(f_unlink("a.txt"), FR_DENIED);
    // The refused create-always did not truncate the read-only file.
    EXPECT_EQ(readFile("a.txt"), "alpha");
    ASSERT_EQ(f_chmod("a.txt", 0, AM_RDO), FR_OK);
    EXPECT_EQ(f_unlink("a.txt"), FR_OK);

    EXPECT_EQ(f_mkdir("dir"), FR_EXIST);
    EXPECT_EQ(f_mkdir("b.txt"), FR_EXIST);
    EXPECT_EQ(f_mkdir("nodir/x"), FR_NO_PATH);
    EXPECT_EQ(f_unlink("full"), FR_DENIED);                  // not empty
    EXPECT_EQ(f_unlink("missing"), FR_NO_FILE);
    EXPECT_EQ(f_unlink("/"), FR_INVALID_NAME);
    EXPECT_EQ(f_unlink("dir/.."), FR_INVALID_NAME);
    ASSERT_EQ(f_chdir("dir"), FR_OK);
    // Empty but the current directory, so removing it is denied.
    EXPECT_EQ(f_unlink("/dir"), FR_DENIED);                  // the current directory
    EXPECT_EQ(f_unlink("."), FR_INVALID_NAME);
    ASSERT_EQ(f_chdir("/"), FR_OK);
    EXPECT_EQ(f_rename("b.txt", "full/inside.txt"), FR_EXIST);
    EXPECT_EQ(f_rename("missing", "x"), FR_NO_FILE);
    EXPECT_EQ(f_rename("b.txt", "nodir/x"), FR_NO_PATH);
    // Only drive 0 is valid here; "1:" is refused as a drive.
    EXPECT_EQ(f_rename("b.txt", "1:x"), FR_INVALID_DRIVE);
    ASSERT_EQ(f_mkdir("full/deeper"), FR_OK);
    // A directory cannot be moved into its own subtree, whether one or two levels down.
    EXPECT_EQ(f_rename("full", "full/deeper/loop"), FR_DENIED);   // into its own sub-directory
    EXPECT_EQ(f_rename("full", "full/loop"), FR_DENIED);
    EXPECT_EQ(f_stat("/", nullptr), FR_INVALID_NAME);
    EXPECT_EQ(f_chmod("/", AM_RDO, AM_RDO), FR_INVALID_NAME);
    EXPECT_EQ(f_chdir("b.txt"), FR_NO_PATH);
    EXPECT_EQ(f_chdir("nothing"), FR_NO_PATH);
    // A second argument of 2 is refused, while the FAT32 tests format with 1.
    EXPECT_EQ(f_mkfs("", 2, 0), FR_INVALID_PARAMETER);
    expectFsckCleanAfterSave();
}

// Names the module refuses, and where.
struct BadName {
    const char* path;
    FRESULT result;
};
// These cases cover forbidden characters, control and DEL bytes, names made only of dots or
// spaces, the empty path, drive prefixes other than "0:", and a second colon after a valid drive.
constexpr BadName kBadNames[] = {
    {"a*b", FR_INVALID_NAME}, {"a?b", FR_INVALID_NAME}, {"a|b", FR_INVALID_NAME}, {"a<b", FR_INVALID_NAME},
    {"a>b", FR_INVALID_NAME}, {"a\"b", FR_INVALID_NAME}, {"a\x01" "b", FR_INVALID_NAME}, {"a\x7F", FR_INVALID_NAME},
    {"...", FR_INVALID_NAME}, {" ", FR_INVALID_NAME}, {"", FR_INVALID_NAME},
    {"1:a", FR_INVALID_DRIVE}, {"x:a", FR_INVALID_DRIVE}, {"00:a", FR_INVALID_DRIVE}, {"0:a:b", FR_INVALID_NAME},
};

// A 255-character name is the longest accepted; one character more is refused.
TEST_F(Rules, InvalidNamesAndDrives) {
    const std::string longest(255, 'L');
    const std::string tooLong(256, 'L');
    for (const BadName& c : kBadNames) {
        FIL f;
        EXPECT_EQ(f_open(&f, c.path, FA_WRITE | FA_CREATE_ALWAYS), c.result) << c.path;
        // "" names the current directory itself, which exists.
        EXPECT_EQ(f_mkdir(c.path), *c.path ? c.result : FR_EXIST) << c.path;
    }
    EXPECT_EQ(writeFile(longest.c_str(), "longest"), FR_OK);
    EXPECT_EQ(readFile(longest.c_str()), "longest");
    EXPECT_EQ(writeFile(tooLong.c_str(), "x"), FR_INVALID_NAME);
    // After all the refused and successful calls, fsck.fat must find the saved volume consistent.
    expectFsckCleanAfterSave();
}

}  // namespace
}  // namespace fattest
