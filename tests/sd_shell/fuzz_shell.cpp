// libFuzzer target: the shell's console. The input is what the user types:
// lines read, tokenized and dispatched as the shell's command loop does, over
// a small FAT volume on a RAM disk that starts every input formatted with a
// file and a directory in it (not mounted, as at start-up); `cat >` reads its
// text from the same input.
//
// After every line the argument vector must lie inside the edited line (never
// in what an earlier line left in the buffer), must not depend on that earlier
// content, and must equal a plain split at blanks where the line has no
// quotes. After every command the volume's grant must be free again and every
// name buffer returned. perf runs only with at most kPerfBlocks blocks of at
// most kPerfBlockSize bytes: longer measurements are slow, not different.
#include "sd_shell.h"

#include "Velkor.h"
#include "diskio.h"
#include "fuzz_hooks.h"
#include "ff.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kSectors = 256;  // 128 KB
constexpr uint32_t kPerfBlocks = 65536;
constexpr uint32_t kPerfBlockSize = 1u << 20;

uint8_t g_Disk[kSectors * kSector];
uint8_t g_Pristine[kSectors * kSector];
bool g_Dirty[kSectors];  // written since the input began

TaskDesc g_Task;

using fuzzfat::check;
using fuzzfat::g_Blocks;
using fuzzfat::g_Held;
using fuzzfat::g_Live;

// The volume every input starts from.
void makePristine() {
    static FATFS fs;
    check(f_mount(&fs, "", 0) == FR_OK);
    check(f_mkfs("", 0, 0) == FR_OK);
    check(f_mount(&fs, "", 1) == FR_OK);
    FIL f;
    UINT put;
    check(f_open(&f, "readme.txt", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK);
    check(f_write(&f, "Tiny shell\nfuzz volume\n", 23, &put) == FR_OK && put == 23);
    check(f_close(&f) == FR_OK);
    check(f_mkdir("logs") == FR_OK);
    check(f_open(&f, "logs/A long name.log", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK);
    check(f_write(&f, "old", 3, &put) == FR_OK);
    check(f_close(&f) == FR_OK);
    check(f_mount(nullptr, "", 0) == FR_OK);
    std::memcpy(g_Pristine, g_Disk, sizeof g_Disk);
    std::memset(g_Dirty, 0, sizeof g_Dirty);
}

std::vector<std::string> words(int argc, char* argv[]) {
    return std::vector<std::string>(argv, argv + argc);
}

// The arguments of a line without quotes: its blank-separated words, at most
// kArgSlots of them.
std::vector<std::string> blankSplit(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    while (out.size() < static_cast<size_t>(kArgSlots)) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos) break;
        const size_t end = line.find(' ', at);
        out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

// Tokenizes the line in `line` (the shell's buffer, which still holds older
// lines behind it) and checks the vector; returns the count.
int tokenizeChecked(char* line, char* argv[]) {
    std::string edited(line);
    ShellEdit(edited.data());
    edited.resize(std::strlen(edited.c_str()));

    // The same line in a buffer whose old content is all quotes.
    char other[kLineSize];
    std::memset(other, '"', sizeof other);
    std::memcpy(other, line, std::strlen(line) + 1);
    char* otherArgv[kArgSlots];
    const int otherCount = ShellTokenize(other, otherArgv, kArgSlots);

    const int argc = ShellTokenize(line, argv, kArgSlots);
    check(argc >= 0 && argc <= kArgSlots);
    for (int i = 0; i < argc; ++i) {
        check(argv[i] >= line && argv[i] <= line + edited.size());
        check(argv[i] + std::strlen(argv[i]) <= line + edited.size());
    }
    check(otherCount == argc && words(otherCount, otherArgv) == words(argc, argv));
    if (edited.find_first_of("'\"") == std::string::npos) check(words(argc, argv) == blankSplit(edited));
    return argc;
}

bool slowPerf(int argc, char* argv[]) {
    if (argc != 3 || std::strcmp(argv[0], "perf") != 0) return false;
    const uint32_t size = ShellSize(argv[1]), block = ShellSize(argv[2]);
    return block > kPerfBlockSize || (block != 0 && size / block > kPerfBlocks);
}

} // namespace

// Stand-ins for the kernel: perf's pause and tick count.
extern "C" {
volatile int32_t G_OStimCnt;
TaskDesc* volatile G_OStaskNow = &g_Task;
int32_t Velkor(int32_t, void*, intptr_t) { return 0; }
}

extern "C" DSTATUS disk_initialize(BYTE pdrv) { return pdrv == 0 ? 0 : STA_NOINIT; }
extern "C" DSTATUS disk_status(BYTE pdrv) { return pdrv == 0 ? 0 : STA_NOINIT; }

extern "C" DRESULT disk_read(BYTE, BYTE* buff, DWORD sector, UINT count) {
    if (count == 0 || uint64_t(sector) + count > kSectors) return RES_PARERR;
    std::memcpy(buff, g_Disk + sector * kSector, count * kSector);
    return RES_OK;
}

extern "C" DRESULT disk_write(BYTE, const BYTE* buff, DWORD sector, UINT count) {
    if (count == 0 || uint64_t(sector) + count > kSectors) return RES_PARERR;
    std::memcpy(g_Disk + sector * kSector, buff, count * kSector);
    std::memset(g_Dirty + sector, 1, count);
    return RES_OK;
}

extern "C" DRESULT disk_ioctl(BYTE, BYTE cmd, void* buff) {
    switch (cmd) {
    case CTRL_SYNC: return RES_OK;
    case GET_SECTOR_COUNT: *static_cast<DWORD*>(buff) = kSectors; return RES_OK;
    case GET_SECTOR_SIZE: *static_cast<WORD*>(buff) = kSector; return RES_OK;
    case GET_BLOCK_SIZE: *static_cast<DWORD*>(buff) = 1; return RES_OK;
    default: return RES_PARERR;
    }
}


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (check(std::freopen("/dev/null", "w", stdout) != nullptr), makePristine(), true);
    (void)ready;
    if (size == 0) return 0;
    for (uint32_t s = 0; s < kSectors; ++s) {
        if (!g_Dirty[s]) continue;
        std::memcpy(g_Disk + s * kSector, g_Pristine + s * kSector, kSector);
        g_Dirty[s] = false;
    }
    FILE* console = fmemopen(const_cast<uint8_t*>(data), size, "r");
    check(console != nullptr);
    stdin = console;

    static char CmdLine[kLineSize];
    char* Arg_V[kArgSlots];
    g_DirNowPath[0] = '\0';
    for (;;) {
        f_getcwd(g_DirNowPath, kPathSize);  // the prompt's refresh, which du reads
        if (!ShellReadLine(CmdLine)) break;
        const int argc = tokenizeChecked(CmdLine, Arg_V);
        if (argc == 0 || slowPerf(argc, Arg_V)) continue;
        ShellDispatch(argc, Arg_V);
        check(g_Held == 0 && g_Blocks == 0);
    }
    f_mount(nullptr, "", 0);
    check(g_Live == 0);
    std::fclose(console);
    return 0;
}
