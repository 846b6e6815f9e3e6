// The project's own 5x7 character set (ASCII 0x20 to 0x7E), shared by the
// display drivers of the boards and by the simulator's displays. Each glyph
// is seven rows, top first; bit 4 of a row is its leftmost pixel. Characters
// outside the set draw as '?'.
#ifndef VELKOR_FONT5X7_H
#define VELKOR_FONT5X7_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FONT5X7_FIRST 0x20
#define FONT5X7_LAST 0x7E
#define FONT5X7_WIDTH 5
#define FONT5X7_HEIGHT 7

extern const uint8_t g_Font5x7[FONT5X7_LAST - FONT5X7_FIRST + 1][FONT5X7_HEIGHT];

// The rows of the glyph of c.
const uint8_t* Font5x7Glyph(char c);

// Whether pixel (x, y) of a cell of cellW x cellH pixels is lit for c: the
// glyph is scaled by (cellW / 6, cellH / 8), at least 1, from the cell's
// top-left corner, leaving a blank column and row around it.
int Font5x7Lit(char c, int cellW, int cellH, int x, int y);

#ifdef __cplusplus
}
#endif

#endif
