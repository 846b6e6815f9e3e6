// The console output hooks that programs supply, and what the C library's
// formatted output ends in.
//
// A program supplies one of two hooks:
//   __write(handle, buffer, count) -> count  (STM32F2 and LPC17xx boards)
//   putchar(c) -> c                          (Stellaris boards)
// and links the matching flavour of this layer, which makes printf, puts,
// putchar and fputs/fwrite on stdout end in it:
//   target: newlib's _write calls the hook; stdout is unbuffered, so a text
//           without a line feed (a status line ended by "\r") appears at once.
//   host:   the images are linked with -Wl,--wrap= for the output calls,
//           malloc and free; the wrappers format into a buffer and call the
//           hook, and they bracket the host C library with
//           OShostLibEnter/OShostLibLeave so that a simulated interrupt never
//           switches tasks while the host library holds a lock.
#ifndef VELKOR_CONSOLE_H
#define VELKOR_CONSOLE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t __write(int handle, const unsigned char* buffer, size_t count);

#ifdef __cplusplus
}
#endif

#endif
