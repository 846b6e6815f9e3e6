// LCD_ClearLine over the text call of either LCD backend: a line of 20
// blanks, drawn in the back colour.
#include "stm322xg_eval_lcd.h"

extern "C" void LCD_ClearLine(uint16_t line) {
    static uint8_t blanks[] = "                    ";
    static_assert(sizeof blanks == 21, "one LCD line holds 20 characters");
    LCD_DisplayStringLine(line, blanks);
}
