// Host side of the console hooks: the wrapped C library output calls. See
// velkor_console.h. VELKOR_CONSOLE_PUTCHAR selects the putchar hook (the
// program's own putchar is then __real_putchar), else __write.
//
// Output to streams other than stdout, and every call made on a model thread
// of the simulator, goes straight to the real function.
#include "velkor_console.h"
#include "velkor_heap.h"

#include "sim/sim.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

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

// The program's heap, bounded as the firmware's _sbrk bounds it where the
// program sets G_HeapLimit: the blocks of the wrapped calls count with their
// usable size, and one that would pass the limit fails as malloc fails.
// Changed only inside a CpuSection, so no two tasks count at once.
size_t g_heapUsed;

bool heapBounded() { return &G_HeapLimit != nullptr; }

void* counted(void* p) {
    if (p == nullptr || !heapBounded()) return p;
    const size_t n = malloc_usable_size(p);
    if (n > G_HeapLimit - g_heapUsed) {
        __real_free(p);
        errno = ENOMEM;
        return nullptr;
    }
    g_heapUsed += n;
    return p;
}

void uncount(void* p) {
    if (p != nullptr && heapBounded()) g_heapUsed -= malloc_usable_size(p);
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
    return counted(__real_malloc(n));
}

void __wrap_free(void* p) {
    sim::CpuSection cpu;
    uncount(p);
    __real_free(p);
}

void* __wrap_calloc(size_t n, size_t size) {
    sim::CpuSection cpu;
    return counted(__real_calloc(n, size));
}

void* __wrap_realloc(void* p, size_t n) {
    if (p == nullptr) return __wrap_malloc(n);
    sim::CpuSection cpu;
    const size_t old = malloc_usable_size(p);
    if (heapBounded() && n > old && n - old > G_HeapLimit - g_heapUsed) {
        errno = ENOMEM;  // the old block stays as it was
        return nullptr;
    }
    void* q = __real_realloc(p, n);
    if (q != nullptr || n == 0) g_heapUsed -= old;
    if (q != nullptr) g_heapUsed += malloc_usable_size(q);
    return q;
}

} // extern "C"
