// EK-LM3S1968 OLED display (128x96 pixels, 16 grey levels) with the board
// kit's calls. Text cells are 6x8 pixels (the 5x7 font and a blank column
// and row); x is the column of the first cell's left edge, y its top row.
#ifndef RIT128X96X4_H
#define RIT128X96X4_H

extern "C" {

void RIT128x96x4Init(unsigned long frequency);
void RIT128x96x4Clear(void);
void RIT128x96x4StringDraw(const char* text, unsigned long x, unsigned long y, unsigned char level);
void RIT128x96x4DisplayOn(void);
void RIT128x96x4DisplayOff(void);

} // extern "C"

#endif
