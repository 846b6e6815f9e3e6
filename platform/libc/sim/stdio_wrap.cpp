// Host side of the console hooks: the wrapped C library output calls. See
// velkor_console.h. VELKOR_CONSOLE_PUTCHAR selects the putchar hook (the
// program's own putchar is then __real_putchar), else __write.
//
// Output to streams other than stdout, and every call made on a model thread
// of the simulator, goes straight to the real function.
#include "velkor_console.h"

#include "sim/sim.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
int __real_putchar(int c);
int __real_puts(const char* s);
int __real_fputs(const char* s, FILE* f);
size_t __real_fwrite(const void* p, size_t size, size_t n, FILE* f);
int __real_fputc(int c, FILE* f);
int __real_vprintf(const char* fmt, va_list ap);
void* __real_malloc(size_t n);
void __real_free(void* p);
void* __real_calloc(size_t n, size_t size);
void* __real_realloc(void* p, size_t n);
}

namespace {

void hook(const char* s, size_t n) {
    if (n == 0) return;
#if VELKOR_CONSOLE_PUTCHAR
    for (size_t i = 0; i < n; ++i) __real_putchar(static_cast<unsigned char>(s[i]));
#else
    __write(1, reinterpret_cast<const unsigned char*>(s), n);
#endif
}

int formatToHook(const char* fmt, va_list ap) {
    char small[512];
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    if (n < 0) {
        va_end(again);
        return n;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        hook(small, static_cast<size_t>(n));
    } else {
        char* big = static_cast<char*>(__real_malloc(static_cast<size_t>(n) + 1));
        if (big) {
            std::vsnprintf(big, static_cast<size_t>(n) + 1, fmt, again);
            hook(big, static_cast<size_t>(n));
            __real_free(big);
        }
    }
    va_end(again);
    return n;
}

} // namespace

extern "C" {

int __wrap_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n;
    if (sim::onModelThread()) {
        n = __real_vprintf(fmt, ap);
    } else {
        sim::CpuSection cpu;
        n = formatToHook(fmt, ap);
    }
    va_end(ap);
    return n;
}

int __wrap_vprintf(const char* fmt, va_list ap) {
    if (sim::onModelThread()) return __real_vprintf(fmt, ap);
    sim::CpuSection cpu;
    return formatToHook(fmt, ap);
}

int __wrap_puts(const char* s) {
    if (sim::onModelThread()) return __real_puts(s);
    sim::CpuSection cpu;
    hook(s, std::strlen(s));
    hook("\n", 1);
    return 1;
}

int __wrap_putchar(int c) {
    if (sim::onModelThread()) return __real_putchar(c);
    sim::CpuSection cpu;
#if VELKOR_CONSOLE_PUTCHAR
    return __real_putchar(c);
#else
    const char b = static_cast<char>(c);
    hook(&b, 1);
    return static_cast<unsigned char>(c);
#endif
}

int __wrap_fputs(const char* s, FILE* f) {
    if (f != stdout || sim::onModelThread()) return __real_fputs(s, f);
    sim::CpuSection cpu;
    hook(s, std::strlen(s));
    return 1;
}

int __wrap_fputc(int c, FILE* f) {
    if (f != stdout || sim::onModelThread()) return __real_fputc(c, f);
    return __wrap_putchar(c);
}

size_t __wrap_fwrite(const void* p, size_t size, size_t n, FILE* f) {
    if (f != stdout || sim::onModelThread()) return __real_fwrite(p, size, n, f);
    sim::CpuSection cpu;
    hook(static_cast<const char*>(p), size * n);
    return n;
}

// Formatting into memory holds no console, but it may hold the library's
// locale and allocation locks.
int __wrap_sprintf(char* buf, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    sim::CpuSection cpu;
    const int n = std::vsprintf(buf, fmt, ap);
    va_end(ap);
    return n;
}

void* __wrap_malloc(size_t n) {
    sim::CpuSection cpu;
    return __real_malloc(n);
}

void __wrap_free(void* p) {
    sim::CpuSection cpu;
    __real_free(p);
}

void* __wrap_calloc(size_t n, size_t size) {
    sim::CpuSection cpu;
    return __real_calloc(n, size);
}

void* __wrap_realloc(void* p, size_t n) {
    sim::CpuSection cpu;
    return __real_realloc(p, n);
}

} // extern "C"
