// The real FAT tools as the reference: images made by mkfs.fat and filled
// with mcopy/mmd, checked with fsck.fat -n, read with mdir/mtype. Each test
// process works in a temporary folder of its own, removed at exit.
#ifndef VELKOR_TESTS_FAT_TOOLS_H
#define VELKOR_TESTS_FAT_TOOLS_H

#include <cstdint>
#include <string>
#include <vector>

namespace fattest {

struct RunResult {
    int status;
    std::string out;    // stdout and stderr
};

RunResult run(const std::string& cmd);
std::string quote(const std::string& s);
std::string workDir();
std::string workFile(const std::string& name);
void writeHostFile(const std::string& path, const std::string& data);
std::string readHostFile(const std::string& path);

struct ToolImage {
    std::string path;
    uint32_t offset = 0;    // first sector of the volume (63 with a partition table)
    int fatBits = 0;
};

// mkfs.fat image of `kib` KiB of volume, with an MBR partition from sector
// 63 when `mbr` is set (the table is written here, the volume by mkfs.fat).
ToolImage makeToolImage(const std::string& name, int fatBits, uint32_t kib, bool mbr, const std::string& extra = "");

// An mtools command line on the image: `cmd` is e.g. "mdir -/ -a" and
// `args` follow the image option, paths given as "::/name".
RunResult mtools(const ToolImage& img, const std::string& cmd, const std::string& args);
RunResult fsck(const ToolImage& img);        // fsck.fat -n on the volume
uint64_t mtoolsFreeBytes(const ToolImage& img);

std::string patternData(size_t n, uint32_t seed);

}  // namespace fattest

#endif
