// Helpers that drive dosfstools and mtools for the FAT module's tests.
#include "fat_tools.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fattest {
namespace {

// Built on the first call to workDir through its function-local static, so every test in a process
// shares one folder, removed with its contents when statics are destroyed at normal exit; removal
// errors are ignored.
struct WorkDir {
    std::string path;
    WorkDir() {
        char tmpl[] = "/tmp/velkor-fat-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
        path = tmpl;
    }
    ~WorkDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Stores v little-endian into four bytes; the caller sizes b so that at + 3 is in range.
void putLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

std::string workDir() {
    static WorkDir dir;
    return dir.path;
}

std::string workFile(const std::string& name) { return workDir() + "/" + name; }

// Wraps s in single quotes for sh; each quote inside becomes '\'' (close, escaped quote, reopen),
// so it's turns into 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// stderr is merged into out; status is the exit code, or -1 when popen fails or the command ended
// without exiting normally.
RunResult run(const std::string& cmd) {
    RunResult r{-1, {}};
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

void writeHostFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), std::streamsize(data.size()));
}

std::string readHostFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The file is emptied and then sized to the offset plus the volume so mkfs.fat finds its space,
// e.g. 1024 KiB with mbr is 63*512 + 1048576 = 1080832 bytes; the partition entry written
// afterwards starts at sector 63 and spans kib*2 sectors, closed by the 0x55 0xAA signature.
ToolImage makeToolImage(const std::string& name, int fatBits, uint32_t kib, bool mbr, const std::string& extra) {
    ToolImage img;
    img.path = workFile(name);
    img.offset = mbr ? 63 : 0;
    img.fatBits = fatBits;
    const uint64_t bytes = uint64_t(img.offset) * 512 + uint64_t(kib) * 1024;
    std::filesystem::remove(img.path);
    {
        std::ofstream f(img.path, std::ios::binary);
    }
    std::filesystem::resize_file(img.path, bytes);
    std::string cmd = "/usr/sbin/mkfs.fat -F " + std::to_string(fatBits) + " --invariant " + extra;
    if (mbr) cmd += " --offset=63 -h 63";
    cmd += " " + quote(img.path) + " " + std::to_string(kib);
    const RunResult r = run(cmd);
    if (r.status != 0) throw std::runtime_error(cmd + ": " + r.out);
    if (mbr) {
        std::vector<uint8_t> s0(512, 0);
        const size_t pe = 446;
        s0[pe + 4] = fatBits == 32 ? 0x0C : 0x06;
        putLe32(s0, pe + 8, 63);
        putLe32(s0, pe + 12, kib * 2);
        s0[510] = 0x55;
        s0[511] = 0xAA;
        std::fstream f(img.path, std::ios::binary | std::ios::in | std::ios::out);
        f.write(reinterpret_cast<const char*>(s0.data()), 512);
    }
    return img;
}

RunResult mtools(const ToolImage& img, const std::string& cmd, const std::string& args) {
    // With a partition, mtools reaches the volume through the @@byte-offset suffix, e.g. offset 63
    // gives @@32256; every call sets MTOOLS_SKIP_CHECK and a UTF-8 C locale.
    const std::string target = img.path + (img.offset ? "@@" + std::to_string(uint64_t(img.offset) * 512) : "");
    return run("MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 " + cmd + " -i " + quote(target) + " " + args);
}

// conv=sparse keeps zero blocks of the copy as holes; when dd fails, its result is returned in
// place of fsck's.
RunResult fsck(const ToolImage& img) {
    std::string path = img.path;
    if (img.offset) {
        // fsck.fat checks whole devices: give it the partition alone.
        path = img.path + ".vol";
        const RunResult dd = run("dd if=" + quote(img.path) + " of=" + quote(path) + " bs=512 skip=" +
                                 std::to_string(img.offset) + " conv=sparse status=none");
        if (dd.status != 0) return dd;
    }
    return run("/usr/sbin/fsck.fat -n " + quote(path));
}

// Collects only the digits on the line that ends in " bytes free", so spaces or other separators
// are dropped; throws when the phrase is missing.
uint64_t mtoolsFreeBytes(const ToolImage& img) {
    const RunResult r = mtools(img, "mdir", "::/");
    const size_t at = r.out.find(" bytes free");
    if (at == std::string::npos) throw std::runtime_error("mdir: " + r.out);
    size_t b = r.out.rfind('\n', at);
    std::string num;
    for (size_t i = b == std::string::npos ? 0 : b + 1; i < at; i++) {
        if (r.out[i] >= '0' && r.out[i] <= '9') num += r.out[i];
    }
    return std::stoull(num);
}

// xorshift bytes that are the same for the same n and seed; each byte is the state's low byte, and
// the +1 keeps seed 0 from starting at the zero state that xorshift never leaves.
std::string patternData(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = char(x);
    }
    return s;
}

}  // namespace fattest
