// The debugger's console on the processor: semihosting SYS_WRITE0 for
// output, SYS_READ on the console file ":tt" (SYS_READC where the debugger
// has no such file) for input. See velkor_semihost_console.h.
#include "velkor_semihost_console.h"

#include "armv7m/semihost.h"

#include <cstdint>

namespace {

constexpr int32_t kSysOpen = 0x01;
constexpr int32_t kSysReadC = 0x07;
constexpr int32_t kSysRead = 0x06;
constexpr int32_t kModeRead = 0;  // "r"

// The debugger's console as a file (":tt"), opened at the first read; -1
// when the debugger offers none, and then characters come one by one.
int32_t g_input = -2;

int32_t consoleInput() {
    if (g_input == -2) {
        static const char kTt[] = ":tt";
        const uint32_t block[3] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kTt)), kModeRead, 3};
        g_input = semihost::call(kSysOpen, block);
        if (g_input < 0) g_input = -1;
    }
    return g_input;
}

} // namespace

extern "C" size_t __write(int, const unsigned char* buffer, size_t count) {
    if (buffer == nullptr) return 0;
    char piece[65];
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        if (buffer[i] != 0) piece[n++] = static_cast<char>(buffer[i]);
        if (n == sizeof piece - 1 || (i + 1 == count && n > 0)) {
            piece[n] = '\0';
            semihost::write0(piece);
            n = 0;
        }
    }
    return count;
}

// SYS_READ answers the number of bytes it did not read: all of them at the
// end of input. SYS_READC answers a character, or a negative value at the end.
extern "C" size_t __read(int, unsigned char* buffer, size_t count) {
    if (count == 0) return 0;
    if (const int32_t tt = consoleInput(); tt >= 0) {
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
