// STM3220G-EVAL colour LCD (320x240, RGB565) with the board kit's calls.
//
// Coordinates are the kit's: a position is (row, column) with rows 0 to 239
// from the top and columns 0 to 319 from the RIGHT edge, so text lines start
// at column 319 (the left edge) and a horizontal line drawn from column c
// runs towards column 0, that is rightwards on the screen. Text uses 16x24
// character cells: 20 characters per line, line n at row n x 24 (LINE(n)).
#ifndef STM322XG_EVAL_LCD_H
#define STM322XG_EVAL_LCD_H

#include <stdint.h>

extern "C" {

typedef struct {
    const uint8_t* table;  // unused: the project's font is drawn scaled into the cell
    uint16_t Width;
    uint16_t Height;
} sFONT;

extern sFONT Font16x24;

#define LCD_COLOR_WHITE 0xFFFF
#define LCD_COLOR_BLACK 0x0000
#define LCD_COLOR_GREY 0xF7DE
#define LCD_COLOR_BLUE 0x001F
#define LCD_COLOR_RED 0xF800
#define LCD_COLOR_GREEN 0x07E0
#define LCD_COLOR_YELLOW 0xFFE0

#define LCD_PIXEL_WIDTH 320
#define LCD_PIXEL_HEIGHT 240
#define LCD_DIR_HORIZONTAL 0x0000
#define LCD_DIR_VERTICAL 0x0001
#define LINE(x) ((x) * (LCD_GetFont()->Height))

void STM322xG_LCD_Init(void);
void LCD_Clear(uint16_t color);
void LCD_SetColors(uint16_t text, uint16_t back);
void LCD_GetColors(uint16_t* text, uint16_t* back);
void LCD_SetTextColor(uint16_t color);
void LCD_SetBackColor(uint16_t color);
sFONT* LCD_GetFont(void);
void LCD_DisplayStringLine(uint16_t line, uint8_t* text);
// The text line at pixel row line, blank in the back colour.
void LCD_ClearLine(uint16_t line);
void LCD_DrawLine(uint16_t row, uint16_t column, uint16_t length, uint8_t direction);

} // extern "C"

#endif
