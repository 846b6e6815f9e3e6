// The debugger's console as the file shell uses it, under QEMU: every byte
// value goes out through the C library as it is, 0x00 included (fwrite of
// the 256 values, then a NUL by putchar and one by printf), and the run ends.
#include "armv7m/semihost.h"

#include <cstdio>

int main() {
    unsigned char all[256];
    for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
    fwrite(all, 1, sizeof all, stdout);
    putchar(0);
    printf("%c<end>\n", 0);
    semihost::exit(0);
}
