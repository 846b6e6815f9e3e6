// What the LCD kit needs from the panel: the chip driver (hw/) or the
// simulated display (sim/). Coordinates are inclusive pixels, colours 12-bit.
#ifndef GLCD_PANEL_H
#define GLCD_PANEL_H

#include <stddef.h>
#include <stdint.h>

bool glcdPanelInit();
void glcdPanelBacklight(uint8_t level);
void glcdPanelFill(int x0, int y0, int x1, int y1, uint32_t color);
void glcdPanelPixel(int x, int y, uint32_t color);
// One character cell of cellW x cellH pixels at (x, y).
void glcdPanelChar(int x, int y, char c, int cellW, int cellH, uint32_t fg, uint32_t bg);
void glcdPanelDelay100us(uint32_t count);

#endif
