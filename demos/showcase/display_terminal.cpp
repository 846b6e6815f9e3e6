// Task showcase on a VT100 screen drawn on the console (STM and LPC terminal
// variants). Screen map: row 2 banner; rows 4 to 9 task labels (columns 1 to
// 6) and lines (from column 7); row 11 the clock from column 7; row 15 the
// prompt and the typed command; rows 17 on the listing.
#include "showcase.h"

#include <stdio.h>

namespace showcase {

const DisplayFacts kDisplay = {
    10, true, false, 4, 1, 7, 11, 7, 0, 0,
    {"00.0s  Px      ", "00.0s  Px      ", "00.0s  Px      ", "00.0s  Px      ", "00.0s  Px      ", "00.0s  Px      "},
    "00:00:00   "};

void displayEarlyInit() {}

void displayInitialScreen() {
    printf("\033[H\033[J");
    puts("\n     Velkor Demo\n");
    puts("High  00.0s  P2     ");
    puts("RR-A  00.0s  P4     ");
    puts("RR-B  00.0s  P4     ");
    puts("RR-C  00.0s  P4     ");
    puts("ST-A  00.0s  P7     ");
    puts("ST-B  00.0s  P9     ");
    printf("\033[15;0H");
    printf("Velkor Demo > ");
}

void displayDraw(const DispInfoEntry& e) { UpdateDisp(&e); }

} // namespace showcase

namespace {
void putNumber(int32_t v) {
    if (v >= 10) putchar('0' + (v / 10) % 10);
    putchar('0' + v % 10);
}
} // namespace

// Cursor to the request's row and column, its text, then the cursor back
// behind the command being typed on row 15.
void UpdateDisp(const DispInfoEntry* e) {
    putchar('\033');
    putchar('[');
    putNumber(e->Row);
    putchar(';');
    putNumber(e->Col);
    putchar('H');
    for (const char* p = e->Text; *p; ++p) putchar(*p);
    putchar('\033');
    putchar('[');
    putchar('1');
    putchar('5');
    putchar(';');
    putNumber(15 + g_CmdIdx);
    putchar('H');
}
