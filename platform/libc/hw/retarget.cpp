// newlib's output system call, ending in the program's console hook.
// VELKOR_CONSOLE_PUTCHAR selects the putchar hook, else __write.
#include "velkor_console.h"

#include <stdio.h>

extern "C" int _write(int fd, const char* buf, int len) {
    if (len <= 0) return 0;
#if VELKOR_CONSOLE_PUTCHAR
    (void)fd;
    for (int i = 0; i < len; ++i) putchar(static_cast<unsigned char>(buf[i]));
    return len;
#else
    return static_cast<int>(__write(fd, reinterpret_cast<const unsigned char*>(buf), static_cast<size_t>(len)));
#endif
}

namespace {
// Unbuffered stdout: every printf reaches the hook before it returns.
__attribute__((constructor)) void unbufferedStdout() { setvbuf(stdout, nullptr, _IONBF, 0); }
} // namespace
