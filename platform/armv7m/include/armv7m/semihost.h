// ARM semihosting calls (BKPT 0xAB on M-profile), for test and benchmark
// images under QEMU and for programs whose console is the debugger's.
//
// A semihosting call stops a processor that runs without a debugger or an
// emulator that serves it (it becomes a HardFault), so firmware for the boards
// uses these only where a debugger is attached by design.
#ifndef ARMV7M_SEMIHOST_H
#define ARMV7M_SEMIHOST_H

#include <cstddef>
#include <cstdint>

namespace semihost {

inline constexpr int32_t kSysWrite0 = 0x04;
inline constexpr int32_t kSysWrite = 0x05;
inline constexpr int32_t kSysGetCmdline = 0x15;
inline constexpr int32_t kSysExitExtended = 0x20;
inline constexpr uint32_t kAdpStoppedApplicationExit = 0x20026;

inline int32_t call(int32_t op, const void* arg) {
    register int32_t r0 asm("r0") = op;
    register const void* r1 asm("r1") = arg;
    asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

// Writes a NUL-terminated text on the debugger's console.
inline void write0(const char* text) { call(kSysWrite0, text); }

// Ends the run with an exit code (0-255 under QEMU).
[[noreturn]] inline void exit(int code) {
    const uint32_t block[2] = {kAdpStoppedApplicationExit, static_cast<uint32_t>(code)};
    for (;;) call(kSysExitExtended, block);
}

// The command line of the run, NUL-terminated; false if there is none.
inline bool commandLine(char* buffer, size_t size) {
    struct {
        char* buffer;
        int32_t size;
    } block{buffer, static_cast<int32_t>(size)};
    if (size == 0) return false;
    if (call(kSysGetCmdline, &block) != 0) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

} // namespace semihost

#endif
