// The shell's command table and its sixteen commands: help, the file and
// directory commands over the FAT volume 0, and the two measuring commands
// du and perf. See sd_shell.h for the handler convention.
//
// Every transfer goes through the one static 4096-byte buffer g_Buffer
// (perf takes a heap block for larger block sizes). Files a command opens
// are closed on every path; a file that was written and cannot be closed
// (its last data or its directory entry did not reach the card) counts as a
// write failure. Directories are closed after use, so that listing a
// directory leaves no entry of the file system's open-object table behind.
#include "sd_shell.h"

#include "Velkor.h"
#include "diskio.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Holds the current directory as f_getcwd last wrote it: main refreshes it before each prompt, ls
// and pwd refresh it, and du takes its drive prefix from it.
char g_DirNowPath[kPathSize];
// The one directory object that ls and mnt share; each closes it before returning when its open
// succeeded.
DIR g_Dir;
// The work area of volume 0: mnt hands it to f_mount and umnt unregisters the volume, so it must
// stay alive while the volume is mounted.
FATFS g_FileSys;

// ShellFind scans this table in order and takes the first exact match, so "?" reaches help just as
// "help" does; the full help listing follows this order too.
const CmdEntry CommandLst[kCommands] = {
    {"cat", cat},     {"cd", cd},     {"chmod", chmod}, {"cp", cp},       {"fmt", fmt},   {"du", du},
    {"help", help},   {"ls", ls},     {"mkdir", mkdir}, {"mnt", mnt},     {"mv", mv},     {"perf", perf},
    {"pwd", pwd},     {"rm", rm},     {"rmdir", rmdir}, {"umnt", umnt},   {"?", help},
};

namespace {

// Size of g_Buffer and of each read in cat and cp; perf uses a heap block only when its block size
// is larger than this.
constexpr UINT kBufferSize = 4096;
constexpr BYTE kModeRead = FA_READ;                       // 0x01
// Create-always on its own would replace a file, but every caller first unlinks an existing file
// and reports when that unlink fails.
constexpr BYTE kModeWrite = FA_WRITE | FA_CREATE_ALWAYS;  // 0x0A
constexpr uint32_t kSector = 512;
// G_OStimCnt differences are divided by this to get seconds, so it must equal the kernel tick
// rate; main's reload of 599999 at 120 MHz gives 200 ticks per second.
constexpr double kTicksPerSecond = 200.0;
// perf's scratch file in the current directory; it is removed at the end of a run without errors.
const char Fname[] = "__PERF__";

// Shared by catRead, catWrite, cp and perf; only one command runs at a time in the shell task, so
// no two of them use it together.
uint8_t g_Buffer[kBufferSize];

// Prints each line in the given order and returns 1, so a handler can end with return
// usage({...}).
int usage(std::initializer_list<const char*> lines) {
    for (const char* l : lines) puts(l);
    return 1;
}

// Returns 1 so that result = fail(...) both reports and records the failure.
int fail(const char* message) {
    puts(message);
    return 1;
}

// Any f_stat error, including an unmounted volume, makes the name count as absent.
bool exists(const char* name) {
    FILINFO info;
    std::memset(&info, 0, sizeof info);
    return f_stat(name, &info) == FR_OK;
}

// A file written by a command is closed; false when the close fails.
bool closeWritten(FIL& f) { return f_close(&f) == FR_OK; }

// "0" of a volume argument is the only volume; text that is no number is 0.
bool volumeZero(const char* arg) {
    // "0", "00" and "abc" all parse to 0 and pass; "1" or "-2" is rejected with the message.
    if (std::strtol(arg, nullptr, 10) != 0) {
        puts("ERROR: volume number must be 0 (only one file system available)");
        return false;
    }
    return true;
}

// Unsigned 64-bit decimal in a 21-byte buffer (the C library of the target
// formats no long long).
const char* decimal(uint64_t v, char (&text)[21]) {
    // Digits are written backwards from the end of text; 21 bytes hold the 20 digits of the
    // largest 64-bit value and the terminator. For v = 305 it writes '5', '0', '3' into text[19],
    // text[18], text[17] and returns text + 17.
    char* p = text + sizeof text - 1;
    *p = '\0';
    // A do-while, so v = 0 still yields "0".
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return p;
}

// Reads whole buffers until f_read returns zero bytes: a 10000-byte file takes reads of 4096,
// 4096, 1808 and then 0.
int catRead(const char* name) {
    FIL f;
    if (f_open(&f, name, kModeRead) != FR_OK) {
        printf("ERROR: cannot open file %s\n", name);
        return 1;
    }
    int result = 0;
    for (;;) {
        UINT got = 0;
        if (f_read(&f, g_Buffer, kBufferSize, &got) != FR_OK) {
            puts("ERROR: problems reading the file");
            result = 1;
            break;
        }
        for (UINT i = 0; i < got; ++i) putchar(g_Buffer[i]);
        if (got == 0) break;
    }
    // Closed on both the success and the error path; the close result does not change what cat
    // reports for a read.
    f_close(&f);
    return result;
}

// Console lines into a file; a byte 0xFF ends the text (it and what follows
// it on its line are not written).
int catWrite(const char* name) {
    // An existing file is removed first; when the unlink fails, nothing is opened and the file is
    // left as it was.
    if (exists(name) && f_unlink(name) != FR_OK) {
        printf("ERROR: cannot overwrite the file %s\n", name);
        return 1;
    }
    FIL f;
    if (f_open(&f, name, kModeWrite) != FR_OK) {
        printf("ERROR: cannot open file %s\n", name);
        return 1;
    }
    int result = 0;
    char* const text = reinterpret_cast<char*>(g_Buffer);
    for (;;) {
        // Each fgets returns at most one line of up to 4095 characters; the end of console input
        // also ends the text, without any 0xFF.
        if (fgets(text, static_cast<int>(kBufferSize), stdin) == nullptr) break;
        UINT len = static_cast<UINT>(std::strlen(text));
        // Only the bytes before the first 0xFF are kept: for "abc", 0xFF, "def\n" len becomes 3,
        // "abc" is written and the loop ends.
        const void* eof = std::memchr(text, 0xFF, len);
        const bool last = eof != nullptr;
        if (last) len = static_cast<UINT>(static_cast<const char*>(eof) - text);
        UINT put = 0;
        // A failed write of a line that is not the last is reported and the next line is still
        // read; result stays 1.
        if (f_write(&f, text, len, &put) != FR_OK) {
            puts("ERROR: problems writing the file");
            result = 1;
            if (last) break;
            continue;
        }
        // A short write, with the file system reporting success, stops the text at once.
        if (put < len) {
            puts("ERROR: problems writing the file");
            result = 1;
            break;
        }
        if (last) break;
    }
    // The close is always attempted; its failure is reported only when no earlier error was, so
    // result keeps the first failure.
    if (!closeWritten(f) && result == 0) result = fail("ERROR: problems writing the file");
    return result;
}

// rm and rmdir: the same steps with their own texts.
struct RemoveTexts {
    // True for rmdir and false for rm; the entry's AM_DIR bit must match it.
    bool wantDir;
    const char* wrongKind;
    const char* readOnly;
    const char* cannot;
};

// The checks run in the order stat, kind, read-only, unlink, and only the first failing one prints
// its text.
int removeEntry(const char* name, const RemoveTexts& t) {
    FILINFO info;
    std::memset(&info, 0, sizeof info);
    if (f_stat(name, &info) != FR_OK) return fail("ERROR: cannot stat the file");
    if (((info.fattrib & AM_DIR) != 0) != t.wantDir) return fail(t.wrongKind);
    if (info.fattrib & AM_RDO) return fail(t.readOnly);
    if (f_unlink(name) != FR_OK) return fail(t.cannot);
    return 0;
}

// The subtraction is unsigned, so a tick counter that wraps between t0 and t1 still gives the
// right count. For example, 400 ticks are 2.000 s, and 1048576 bytes in 2 s print 524.288 kB/s
// (1048.576 / 2).
void printRate(const char* what, int32_t t0, int32_t t1, uint32_t size) {
    const int32_t ticks = static_cast<int32_t>(static_cast<uint32_t>(t1) - static_cast<uint32_t>(t0));
    const double s = ticks / kTicksPerSecond;
    printf("[%7.3lfs] %s %9.3lf kB/s\n", s, what, (size / 1000.0) / s);
}

} // namespace

// strtoul stops at the first character that is not a digit and end points there, so only that
// character is checked: "4k" gives 4096, "2M" gives 2097152, "4kb" gives 4096, and "x" gives 0.
uint32_t ShellSize(const char* text) {
    char* end = nullptr;
    uint32_t v = static_cast<uint32_t>(std::strtoul(text, &end, 10));
    if (*end == 'k' || *end == 'K') v <<= 10;
    if (*end == 'm' || *end == 'M') v <<= 20;
    return v;
}

// argc 100 is how main asks for the table listing at start-up, without the usage lines that a
// typed "help" prints first.
int help(int argc, char* argv[]) {
    if (argc < 0) {
        puts("help  : Help");
        return 0;
    }
    if (argc == 1 || argc == 100) {
        if (argc == 1) {
            puts("usage: help                       Show help for all commands");
            puts("       help cmd ...               Show help for specified commands");
            putchar('\n');
        }
        // Each handler called with -1 prints only its one-line help, so this walks the whole table
        // in order.
        for (const CmdEntry& e : CommandLst) e.handler(-1, nullptr);
        return 0;
    }
    if (argc == 2) {
        if (const CmdEntry* e = ShellFind(argv[1])) return e->handler(-1, nullptr);
        return usage({"usage: help                       Show help for all commands",
                      "       help cmd ...               Show help for specified commands"});
    }
    return 0;
}

int cat(int argc, char* argv[]) {
    if (argc < 0) {
        puts("cat   : Redirect a file to stdout or redirect stdin to a file");
        return 0;
    }
    const char* name = nullptr;
    bool write = false;
    // The accepted forms are "cat f" and "cat <f" to read, "cat >f" to write, and "cat > f" or
    // "cat < f" with the sign as its own argument. A lone ">" or "<" leaves name null, which
    // prints the usage.
    if (argc == 2) {
        const char* a = argv[1];
        if ((a[0] == '>' || a[0] == '<') && a[1] != '\0') {
            write = a[0] == '>';
            name = a + 1;
        } else if (a[0] != '>' && a[0] != '<') {
            name = a;
        }
    } else if (argc == 3 && (std::strcmp(argv[1], ">") == 0 || std::strcmp(argv[1], "<") == 0)) {
        write = argv[1][0] == '>';
        name = argv[2];
    }
    if (name == nullptr)
        return usage({"usage: cat  source_file           Output the file contents on the screen",
                      "       cat <target_file           Output the file contents on the screen",
                      "       cat >target_file           Write from terminal to the file",
                      "                                  Terminate with EOF<CR>"});
    return write ? catWrite(name) : catRead(name);
}

int cd(int argc, char* argv[]) {
    if (argc < 0) {
        puts("cd    : Change directory");
        return 0;
    }
    if (argc != 2) return usage({"usage: cd dir_name                Change directory to dir_name or up with dir_name=.."});
    if (f_chdir(argv[1]) != FR_OK) return fail("ERROR: cannot change directory");
    return 0;
}

int chmod(int argc, char* argv[]) {
    if (argc < 0) {
        puts("chmod : Change a file / directory access modes");
        return 0;
    }
    if (argc != 3 || (std::strcmp(argv[1], "-w") != 0 && std::strcmp(argv[1], "+w") != 0))
        return usage({"usage: chmod -w file_name        Change a file / directory to read-only",
                      "       chmod +w file_name        Change a file / directory to read-write"});
    // The mask AM_RDO limits f_chmod to the read-only bit, so the other attributes stay as they
    // are.
    const BYTE value = argv[1][0] == '-' ? AM_RDO : 0;
    if (f_chmod(argv[2], value, AM_RDO) != FR_OK) return fail("ERROR: cannot chmod the file");
    return 0;
}

int cp(int argc, char* argv[]) {
    if (argc < 0) {
        puts("cp    : Copy a file");
        return 0;
    }
    // The source is opened before the destination is touched, so a missing source leaves an
    // existing destination unharmed.
    if (argc != 3) return usage({"usage: cp src_file dst_file       Copy the file src_file to dst_file"});
    FIL src, dst;
    if (f_open(&src, argv[1], kModeRead) != FR_OK) return fail("ERROR: cannot open src file");
    if (exists(argv[2]) && f_unlink(argv[2]) != FR_OK) {
        f_close(&src);
        return fail("ERROR: cannot overwrite dst file");
    }
    if (f_open(&dst, argv[2], kModeWrite) != FR_OK) {
        f_close(&src);
        return fail("ERROR: cannot open dst file");
    }
    int result = 0;
    for (;;) {
        UINT got = 0, put = 0;
        if (f_read(&src, g_Buffer, kBufferSize, &got) != FR_OK) {
            result = fail("ERROR: problems reading the file");
            break;
        }
        // A read of zero bytes is the end of the source; an empty source gives an empty
        // destination.
        if (got == 0) break;
        if (f_write(&dst, g_Buffer, got, &put) != FR_OK || put < got) {
            result = fail("ERROR: problems writing the file");
            break;
        }
    }
    // The destination's close decides whether the copy counts as written; the source's close
    // result is not checked.
    if (!closeWritten(dst) && result == 0) result = fail("ERROR: problems writing the file");
    f_close(&src);
    return result;
}

int mv(int argc, char* argv[]) {
    if (argc < 0) {
        puts("mv    : Move / rename a file");
        return 0;
    }
    if (argc != 3) return usage({"usage: mv file_name new_name      Rename file_name to new_name"});
    // When neither name holds a '/', a plain f_rename is used. Otherwise cp runs with the same
    // argv, so its own error message prints before "ERROR: renaming the file", and a failed copy
    // leaves the source in place.
    if (std::strchr(argv[1], '/') == nullptr && std::strchr(argv[2], '/') == nullptr) {
        if (f_rename(argv[1], argv[2]) != FR_OK) return fail("ERROR: renaming the file");
        return 0;
    }
    // Across directories: a copy, then the source goes.
    if (cp(argc, argv) != 0) return fail("ERROR: renaming the file");
    // If this unlink fails after a good copy, both the source and the copy remain.
    if (f_unlink(argv[1]) != FR_OK) return fail("ERROR: renaming the file");
    return 0;
}

int mkdir(int argc, char* argv[]) {
    if (argc < 0) {
        puts("mkdir : Make a new directory");
        return 0;
    }
    if (argc != 2) return usage({"usage: mkdir dir_name             Make a new directory with the name dir_name"});
    if (f_mkdir(argv[1]) != FR_OK) return fail("ERROR: cannot create directory");
    return 0;
}

int rm(int argc, char* argv[]) {
    if (argc < 0) {
        puts("rm    : Remove / delete a file");
        return 0;
    }
    if (argc != 2) return usage({"usage: rm file_name               Delete the file file_name"});
    return removeEntry(argv[1], {false, "ERROR: this is a directory, use rmdir", "ERROR: the file is read-only",
                                 "ERROR: cannot remove the file"});
}

int rmdir(int argc, char* argv[]) {
    if (argc < 0) {
        puts("rmdir : Remove / delete a directory");
        return 0;
    }
    if (argc != 2) return usage({"usage: rmdir dir_name             Delete the directory dirname"});
    return removeEntry(argv[1], {true, "ERROR: this is not a directory, use rm", "ERROR: the directory is read-only",
                                 "ERROR: cannot remove the directory"});
}

int ls(int argc, char*[]) {
    if (argc < 0) {
        puts("ls    : List the current directory contents");
        return 0;
    }
    if (argc != 1) return usage({"usage: ls                         List the directory contents"});
    // The listing is of the directory that f_getcwd reports, which also refreshes g_DirNowPath.
    if (f_getcwd(g_DirNowPath, kPathSize) != FR_OK) return 1;
    const bool open = f_opendir(&g_Dir, g_DirNowPath) == FR_OK;
    char longName[256];
    FILINFO info;
    for (;;) {
        std::memset(&info, 0, sizeof info);
        longName[0] = '\0';
        // lfname and lfsize are set again before each read so a long name lands in longName; when
        // longName stays empty, the short fname is printed.
        info.lfname = longName;
        info.lfsize = sizeof longName;
        // The loop stops on a read error or at an empty fname, which marks the end of the
        // directory.
        if (f_readdir(&g_Dir, &info) != FR_OK || info.fname[0] == '\0') break;
        putchar(info.fattrib & AM_DIR ? 'd' : ' ');
        putchar('r');
        putchar(info.fattrib & AM_RDO ? '-' : 'w');
        putchar('x');
        // FAT packing: date bits 15–9 are years since 1980, bits 8–5 the month and bits 4–0 the
        // day; time bits 15–11 are hours, 10–5 minutes, and 4–0 seconds in two-second steps, hence
        // the factor of 2.
        printf(" (%04d.%02d.%02d %02d:%02d:%02d) ", 1980 + (info.fdate >> 9), (info.fdate >> 5) & 15, info.fdate & 31,
               info.ftime >> 11, (info.ftime >> 5) & 63, (info.ftime & 31) * 2);
        printf(" %10lu ", static_cast<unsigned long>(info.fsize));
        puts(longName[0] != '\0' ? longName : info.fname);
    }
    // The directory is closed only when it was opened, so no entry of the open-object table is
    // left behind.
    if (open) f_closedir(&g_Dir);
    return 0;
}

int pwd(int argc, char*[]) {
    if (argc < 0) {
        puts("pwd   : Show current directory");
        return 0;
    }
    if (argc != 1) return usage({"usage: pwd                        Print the current working directory"});
    if (f_getcwd(g_DirNowPath, kPathSize) != FR_OK) return fail("ERROR: cannot get directory information");
    printf("Current directory: %s\n", g_DirNowPath);
    return 0;
}

int mnt(int argc, char* argv[]) {
    if (argc < 0) {
        puts("mnt   : Mount a drive");
        return 0;
    }
    if (argc != 2) return usage({"usage: mnt device                 Mount a file system device number"});
    if (!volumeZero(argv[1])) return 1;
    // The root is opened once as a check that the volume can be read.
    if (f_mount(&g_FileSys, argv[1], 1) != FR_OK || f_opendir(&g_Dir, "/") != FR_OK) {
        printf("ERROR: cannot mount volume %s\n", argv[1]);
        return 1;
    }
    // The directory was opened only as a check, so it is closed right away.
    f_closedir(&g_Dir);
    puts("The volume is now mounted");
    return 0;
}

int umnt(int argc, char* argv[]) {
    if (argc < 0) {
        puts("umnt  : Unmount a drive");
        return 0;
    }
    if (argc != 2) return usage({"usage: umnt device                Unmount a file system device number"});
    if (!volumeZero(argv[1])) return 1;
    // A null work area unregisters the volume.
    if (f_mount(nullptr, argv[1], 0) != FR_OK) {
        printf("ERROR: cannot unmount volume %s\n", argv[1]);
        return 1;
    }
    puts("The volume is now unmounted");
    return 0;
}

int fmt(int argc, char* argv[]) {
    if (argc < 0) {
        puts("fmt   : Format a drive");
        return 0;
    }
    if (argc != 2) return usage({"usage: fmt device                 Format the device"});
    puts("Formatting started");
    // Rule 0: a partition table with one partition filling the card; the
    // file system chooses the cluster size.
    if (f_mkfs(argv[1], 0, 0) != FR_OK) return fail("ERROR: format of the drive failed");
    puts("Done");
    return 0;
}

int du(int argc, char*[]) {
    if (argc < 0) {
        puts("du    : Show disk usage");
        return 0;
    }
    if (argc != 1) return usage({"usage: du                         Show the disk usage"});
    // The drive is what the current directory text holds before its first
    // '/': empty with one volume, which names volume 0.
    char drive[20];
    size_t n = 0;
    while (n < sizeof drive - 1 && g_DirNowPath[n] != '\0' && g_DirNowPath[n] != '/') {
        drive[n] = g_DirNowPath[n];
        ++n;
    }
    drive[n] = '\0';
    DWORD freeClusters = 0;
    FATFS* fs = nullptr;
    // On success fs points to the volume's work area, which supplies the cluster size and the FAT
    // entry count.
    if (f_getfree(drive, &freeClusters, &fs) != FR_OK) return fail("ERROR: problems retrieving the information");
    const uint64_t cluster = static_cast<uint64_t>(fs->csize) * kSector;
    // n_fatent counts the two reserved FAT entries, hence the minus 2. With csize 64 the cluster
    // is 32768 bytes, and 100002 entries give 100000 × 32768 = 3276800000 bytes, more than 32 bits
    // can hold, so 64-bit arithmetic is used.
    const uint64_t total = static_cast<uint64_t>(fs->n_fatent - 2) * cluster;
    const uint64_t unused = static_cast<uint64_t>(freeClusters) * cluster;
    char text[21];
    printf("Disk size:%12s bytes\n", decimal(total, text));
    printf("Disk free:%12s bytes\n", decimal(unused, text));
    printf("Disk used:%12s bytes\n", decimal(total - unused, text));

    DWORD sectors = 0, eraseBlock = 0;
    WORD sectorSize = 0;
    // Drive 0 is queried directly, so these sizes describe the raw card, apart from the file
    // system.
    disk_ioctl(0, GET_SECTOR_COUNT, &sectors);
    disk_ioctl(0, GET_SECTOR_SIZE, &sectorSize);
    disk_ioctl(0, GET_BLOCK_SIZE, &eraseBlock);
    printf("SD size:  %12s bytes\n", decimal(static_cast<uint64_t>(sectors) * sectorSize, text));
    // eraseBlock is taken as a count of 512-byte sectors and printed in bytes.
    printf("SD blocks:%12lu bytes\n", static_cast<unsigned long>(static_cast<uint32_t>(eraseBlock * kSector)));
    return 0;
}

int perf(int argc, char* argv[]) {
    if (argc < 0) {
        puts("perf  : Throughput measurements");
        return 0;
    }
    const auto perfUsage = [] {
        return usage({"usage: perf                       Measure the read and write transfer rates",
                      "       perf Nbytes BlkSize        Nbytes : file size to write then read",
                      "                                  BlkSize: block size to use"});
    };
    if (argc != 3) return perfUsage();
    const uint32_t size = ShellSize(argv[1]);
    const uint32_t block = ShellSize(argv[2]);
    // Blocks of 0 bytes would never move a non-empty file.
    if (block == 0 && size != 0) return perfUsage();

    bool failed = false;
    uint8_t* buffer = g_Buffer;
    uint8_t* heap = nullptr;
    // The heap block is used only for blocks larger than g_Buffer; free at the end covers every
    // path, since free of null does nothing.
    if (block > kBufferSize) {
        heap = static_cast<uint8_t*>(std::malloc(block));
        buffer = heap;
        if (heap == nullptr) failed = fail("ERROR: cannot allocate memory");
    }
    TSKsleep(2);
    if (!failed && exists(Fname) && f_unlink(Fname) != FR_OK) {
        printf("ERROR: cannot overwrite the file %s\n", Fname);
        failed = true;
    }
    if (!failed)
        printf("%d bytes file using R/W block size of %d bytes\n", static_cast<int>(size), static_cast<int>(block));

    FIL f;
    if (!failed) {  // write phase
        if (f_open(&f, Fname, kModeWrite) != FR_OK) {
            printf("ERROR: cannot open file %s\n", Fname);
            failed = true;
        } else {
            // The fill pattern is written once; every chunk then sends the same bytes.
            std::memset(buffer, 0x55, block);
            uint32_t rest = size;
            const int32_t t0 = G_OStimCnt;
            // A do-while, so a size of 0 still makes one zero-byte write. Size 10000 with block
            // 4096 gives chunks of 4096, 4096 and 1808, and rest reaches 0.
            do {
                const uint32_t chunk = block < rest ? block : rest;
                rest -= chunk;
                UINT put = 0;
                if (f_write(&f, buffer, chunk, &put) != FR_OK || put != chunk) {
                    failed = fail("ERROR: problems writing the file");
                    break;
                }
            } while (rest != 0);
            // t1 is read before the close, so the time to flush the last data and the directory
            // entry is not part of the write rate.
            const int32_t t1 = G_OStimCnt;
            if (!closeWritten(f) && !failed) failed = fail("ERROR: problems writing the file");
            if (!failed) printRate("Write rate", t0, t1, size);
        }
    }
    if (!failed) {  // read phase
        if (f_open(&f, Fname, kModeRead) != FR_OK) {
            printf("ERROR: cannot open file %s\n", Fname);
            failed = true;
        } else {
            uint32_t rest = size;
            const int32_t t0 = G_OStimCnt;
            // Makes the same number of passes as the write phase for the same size and block.
            do {
                const uint32_t chunk = block < rest ? block : rest;
                rest -= chunk;
                UINT got = 0;
                if (f_read(&f, buffer, block, &got) != FR_OK) {
                    failed = fail("ERROR: problems reading the file");
                    break;
                }
            } while (rest != 0);
            // As in the write phase, the time is taken before the close.
            const int32_t t1 = G_OStimCnt;
            f_close(&f);
            if (!failed) printRate("Read rate ", t0, t1, size);
        }
    }
    std::free(heap);
    // Only after a run without errors is the scratch file checked and removed; after a failure it
    // stays on the card.
    if (!failed) {
        FILINFO info;
        std::memset(&info, 0, sizeof info);
        if (f_stat(Fname, &info) != FR_OK) return fail("ERROR: cannot stat the file");
        if (f_unlink(Fname) != FR_OK) return fail("ERROR: cannot remove the file");
    }
    return failed ? 1 : 0;
}
