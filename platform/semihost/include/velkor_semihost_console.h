// The debugger's console as the C library's standard input and output, for
// programs whose console is the debugger's semihosting channel (the file
// shell). A program links this layer together with the C library's output
// hook flavour `write` (platform/libc) and uses printf, puts, putchar and
// fgets on stdin as usual.
//
// Target: __write writes every byte (0x00 included) to the console file
// ":tt" with SYS_WRITE, and __read reads it with SYS_READ (a line at a time,
// as the debugger hands it over); where the debugger offers no such file the
// bytes go one by one with SYS_WRITEC, and SYS_READC takes characters up to
// the end of a line. A semihosting call stops a processor that has no
// debugger attached, so such an image needs one.
//
// Host: a model of the debugger's console ("semihost"): output goes to the
// process's stdout as it is (no carriage returns added, as a debugger's
// console shows it), input comes from the process's stdin, and fgets on
// stdin reads it (the build wraps fgets). While the program waits for input
// the simulated machine keeps taking interrupts. End of input is reported
// as the C library reports it (fgets returns NULL).
//   VELKOR_SIM_SEMIHOST_INPUT=control  take input only from the control
//                                      channel, not from stdin (stdin: the
//                                      default)
// Control commands:
//   semihost type TEXT     input (escapes \n \r \xNN ...)
//   semihost eof           end of input once the typed text is read
//   semihost output        what was written since the last call
#ifndef VELKOR_SEMIHOST_CONSOLE_H
#define VELKOR_SEMIHOST_CONSOLE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t __write(int handle, const unsigned char* buffer, size_t count);
// Reads up to count bytes, ending after a line feed; 0 at end of input.
size_t __read(int handle, unsigned char* buffer, size_t count);

#ifdef __cplusplus
}
#endif

#endif
