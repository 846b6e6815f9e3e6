// Sector traffic of sequential file I/O: the sectors the module reads and
// writes for a 1 MiB file written and then read in 512- and 4096-byte
// pieces, beside the least the format needs (every data sector once, each
// FAT sector of the chain once per FAT copy, the directory sector, FSInfo
// on FAT32). A report only: it never fails on a figure.
#include <cstdio>
#include <string>

#include "fat_disk.h"
#include "fat_tools.h"
#include "ff.h"

using namespace fattest;

namespace {

struct Volume {
    const char* name;
    uint32_t nsect;
    UINT au;    // bytes per cluster
};
constexpr Volume kVolumes[] = {
    {"FAT12", 8000, 1024},
    {"FAT16", 131072, 2048},
    {"FAT32", 600000, 4096},
};
constexpr uint32_t kFileSize = 1 << 20;
constexpr UINT kChunks[] = {512, 4096};

struct Traffic {
    uint64_t reads, writes;
};

bool check(FRESULT r, const char* what) {
    if (r != FR_OK) std::printf("%s failed: %d\n", what, int(r));
    return r == FR_OK;
}

}  // namespace

int main() {
    std::printf("Sector traffic for a 1 MiB file (sectors per MiB; minimum the format needs)\n\n");
    std::printf("%-6s %6s %6s | %8s %8s | %8s %8s | %7s %7s\n", "volume", "chunk", "phase", "reads", "writes",
                "min rd", "min wr", "rd %", "wr %");
    const std::string data = patternData(kFileSize, 1);
    for (const Volume& v : kVolumes) {
        for (UINT chunk : kChunks) {
            disk().image.clear();
            resetAll();
            disk().resize(v.nsect);
            FATFS fs{};
            if (!check(f_mount(&fs, "", 0), "f_mount") || !check(f_mkfs("", 1, v.au), "f_mkfs") ||
                !check(f_mount(&fs, "", 1), "mount"))
                return 0;
            FIL f;
            UINT n;
            disk().resetCounters();
            if (!check(f_open(&f, "bench.bin", FA_WRITE | FA_CREATE_ALWAYS), "f_open")) return 0;
            for (uint32_t at = 0; at < kFileSize; at += chunk) f_write(&f, data.data() + at, chunk, &n);
            f_close(&f);
            const Traffic w{disk().sectorsRead, disk().sectorsWritten};

            // The chain is contiguous on a fresh volume: its FAT sectors follow from its ends.
            FILINFO fi{};
            f_stat("bench.bin", &fi);
            const uint32_t width = fs.fs_type == FS_FAT32 ? 4 : fs.fs_type == FS_FAT16 ? 2 : 0;
            const uint32_t clusters = kFileSize / (fs.csize * 512u);
            uint32_t fatSectors;
            if (width) fatSectors = (clusters * width + 511) / 512 + 1;
            else fatSectors = (clusters * 3 / 2 + 511) / 512 + 1;
            const uint64_t dataSectors = kFileSize / 512;
            const uint64_t minWrite = dataSectors + uint64_t(fatSectors) * fs.n_fats + 1 + (fs.fs_type == FS_FAT32 ? 1 : 0);
            const uint64_t minWriteReads = fatSectors + 1;

            disk().resetCounters();
            if (!check(f_open(&f, "bench.bin", FA_READ), "f_open")) return 0;
            std::string buf(chunk, '\0');
            for (uint32_t at = 0; at < kFileSize; at += chunk) f_read(&f, buf.data(), chunk, &n);
            f_close(&f);
            const Traffic r{disk().sectorsRead, disk().sectorsWritten};
            const uint64_t minRead = dataSectors + fatSectors + 1;

            std::printf("%-6s %6u %6s | %8llu %8llu | %8llu %8llu | %6.1f%% %6.1f%%\n", v.name, chunk, "write",
                        (unsigned long long)w.reads, (unsigned long long)w.writes, (unsigned long long)minWriteReads,
                        (unsigned long long)minWrite, 100.0 * double(w.reads) / double(minWriteReads),
                        100.0 * double(w.writes) / double(minWrite));
            std::printf("%-6s %6u %6s | %8llu %8llu | %8llu %8d | %6.1f%% %7s\n", v.name, chunk, "read",
                        (unsigned long long)r.reads, (unsigned long long)r.writes, (unsigned long long)minRead, 0,
                        100.0 * double(r.reads) / double(minRead), "-");
            f_mount(nullptr, "", 0);
        }
    }
    std::printf("\nFAT sectors counted with one extra for a chain that straddles a sector boundary.\n");
    return 0;
}
