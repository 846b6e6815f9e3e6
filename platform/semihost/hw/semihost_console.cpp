// The debugger's console on the processor: SYS_WRITE and SYS_READ on the
// console file ":tt" (SYS_WRITEC and SYS_READC where the debugger has no such
// file). See velkor_semihost_console.h.
#include "velkor_semihost_console.h"

#include "armv7m/semihost.h"

#include <cstdint>

namespace {

constexpr int32_t kSysOpen = 0x01;
constexpr int32_t kSysWriteC = 0x03;
constexpr int32_t kSysRead = 0x06;
constexpr int32_t kSysReadC = 0x07;
constexpr uint32_t kModeRead = 0;   // "r"
constexpr uint32_t kModeWrite = 4;  // "w"
constexpr int32_t kUnopened = -2;

// The debugger's console as a file (":tt"), one handle for each direction,
// opened at its first use; -1 when the debugger offers none, and then the
// characters go one by one.
int32_t g_input = kUnopened;
int32_t g_output = kUnopened;

int32_t console(int32_t& handle, uint32_t mode) {
    if (handle == kUnopened) {
        static const char kTt[] = ":tt";
        const uint32_t block[3] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kTt)), mode, 3};
        handle = semihost::call(kSysOpen, block);
        if (handle < 0) handle = -1;
    }
    return handle;
}

} // namespace

// SYS_WRITE answers the number of bytes it did not write; the rest is offered
// again, as long as the debugger takes some.
extern "C" size_t __write(int, const unsigned char* buffer, size_t count) {
    if (buffer == nullptr) return 0;
    if (const int32_t tt = console(g_output, kModeWrite); tt >= 0) {
        size_t done = 0;
        while (done < count) {
            const uint32_t block[3] = {static_cast<uint32_t>(tt),
                                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer + done)),
                                       static_cast<uint32_t>(count - done)};
            const int32_t left = semihost::call(semihost::kSysWrite, block);
            if (left < 0 || static_cast<size_t>(left) >= count - done) break;
            done = count - static_cast<size_t>(left);
        }
        return done;
    }
    for (size_t i = 0; i < count; ++i) semihost::call(kSysWriteC, buffer + i);
    return count;
}

// SYS_READ answers the number of bytes it did not read: all of them at the
// end of input. SYS_READC answers a character, or a negative value at the end.
extern "C" size_t __read(int, unsigned char* buffer, size_t count) {
    if (count == 0) return 0;
    if (const int32_t tt = console(g_input, kModeRead); tt >= 0) {
        const uint32_t block[3] = {static_cast<uint32_t>(tt), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer)),
                                   static_cast<uint32_t>(count)};
        const int32_t left = semihost::call(kSysRead, block);
        return left < 0 || static_cast<size_t>(left) > count ? 0 : count - static_cast<size_t>(left);
    }
    size_t n = 0;
    while (n < count) {
        const int32_t c = semihost::call(kSysReadC, nullptr);
        if (c < 0) break;
        buffer[n++] = static_cast<unsigned char>(c);
        if (c == '\n') break;
    }
    return n;
}
