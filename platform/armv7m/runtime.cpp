// Runtime start-up and the C library's system hooks for bare-metal ARMv7-M
// images linked with the project's link scripts (port/cortex-m3/ld).
//
// _start is the runtime's start-up entry (reset vector word 1, or called by
// the port's ResetStub): it copies .data from flash, zeroes .bss, runs the
// static constructors and calls main. It runs on whatever stack the reset left
// in sp (the top of the start-up stack). main is not expected to return; if it
// does, the processor stays in an endless loop.
//
// _sbrk hands out the heap between the end of .bss and the end of RAM (the
// stacks lie below .data and are not part of it); a request that does not fit
// fails with ENOMEM, so malloc returns NULL instead of overrunning anything.
// A program that defines G_HeapLimit (platform/libc/include/velkor_heap.h)
// gets no more than that many bytes from the start of the heap.
// It takes no lock: the programs serialise malloc through the kernel mutex.
//
// The remaining hooks are weak defaults for newlib: _write and _read pass
// the bytes to the program's __write and __read when it defines them (the
// console hooks of the board images) and fail otherwise.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

extern "C" {
// Link script symbols.
extern uint32_t _sidata[];
extern uint32_t _sdata[];
extern uint32_t _edata[];
extern uint32_t _sbss[];
extern uint32_t _ebss[];
extern char __heap_start[];
extern char __heap_end[];
extern const size_t G_HeapLimit __attribute__((weak));
extern void (*__preinit_array_start[])(void);
extern void (*__preinit_array_end[])(void);
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);

int main();
[[noreturn]] void _start();
void* _sbrk(ptrdiff_t increment);

size_t __write(int handle, const unsigned char* buffer, size_t size) __attribute__((weak));
size_t __read(int handle, unsigned char* buffer, size_t size) __attribute__((weak));

// No dynamic shared objects; what crtbegin would provide for __cxa_atexit.
void* __dso_handle __attribute__((weak)) = nullptr;
}

namespace {

void runAll(void (**first)(void), void (**last)(void)) {
    for (; first < last; ++first) (*first)();
}

char* g_break = __heap_start;

char* heapEnd() {
    if (&G_HeapLimit != nullptr && G_HeapLimit < static_cast<size_t>(__heap_end - __heap_start))
        return __heap_start + G_HeapLimit;
    return __heap_end;
}

} // namespace

extern "C" [[noreturn]] void _start() {
    const uint32_t* from = _sidata;
    for (uint32_t* to = _sdata; to < _edata;) *to++ = *from++;
    for (uint32_t* to = _sbss; to < _ebss;) *to++ = 0;
    runAll(__preinit_array_start, __preinit_array_end);
    runAll(__init_array_start, __init_array_end);
    main();
    for (;;) {
    }
}

extern "C" void* _sbrk(ptrdiff_t increment) {
    char* const previous = g_break;
    const ptrdiff_t room = heapEnd() - previous;
    const ptrdiff_t used = previous - __heap_start;
    if (increment > room || increment < -used) {
        errno = ENOMEM;
        return reinterpret_cast<void*>(-1);
    }
    g_break = previous + increment;
    return previous;
}

extern "C" {

__attribute__((weak)) int _write(int handle, const char* buffer, int size) {
    if (__write == nullptr || size < 0) return -1;
    return static_cast<int>(__write(handle, reinterpret_cast<const unsigned char*>(buffer), static_cast<size_t>(size)));
}

__attribute__((weak)) int _read(int handle, char* buffer, int size) {
    if (__read == nullptr || size < 0) return -1;
    return static_cast<int>(__read(handle, reinterpret_cast<unsigned char*>(buffer), static_cast<size_t>(size)));
}

__attribute__((weak)) int _close(int) { return -1; }

__attribute__((weak)) int _lseek(int, int, int) { return -1; }

__attribute__((weak)) int _fstat(int, struct stat* st) {
    st->st_mode = S_IFCHR;  // every handle is a console
    return 0;
}

__attribute__((weak)) int _isatty(int) { return 1; }

__attribute__((weak)) int _getpid() { return 1; }

__attribute__((weak)) int _kill(int, int) {
    errno = EINVAL;
    return -1;
}

__attribute__((weak, noreturn)) void _exit(int) {
    for (;;) {
    }
}

} // extern "C"
