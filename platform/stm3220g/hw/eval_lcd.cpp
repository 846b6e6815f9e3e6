// STM3220G-EVAL LCD: a 240x320 ILI932x panel on the FSMC (bank 1, region 3,
// NE3 = PG10; register select on A0 = PF0), 16-bit bus: index register at
// 0x68000000, data at 0x68000002. Pixels are written one at a time through
// the GRAM address registers (R20h = row 0-239, R21h = column 0-319), so the
// drawing does not depend on the entry mode; text uses the project's font
// scaled into 16x24 cells.
#include "stm322xg_eval_lcd.h"

#include "stm32f2xx_stdperiph.h"
#include "velkor_font5x7.h"

sFONT Font16x24 = {nullptr, 16, 24};

namespace {

volatile uint16_t* const kLcdReg = reinterpret_cast<volatile uint16_t*>(0x68000000);
volatile uint16_t* const kLcdRam = reinterpret_cast<volatile uint16_t*>(0x68000002);

uint16_t g_text = LCD_COLOR_BLACK, g_back = LCD_COLOR_WHITE;

void writeReg(uint16_t reg, uint16_t value) {
    *kLcdReg = reg;
    *kLcdRam = value;
}

void delayMs(uint32_t ms) {
    for (volatile uint32_t i = 0; i < ms * 12000u; ++i) {
    }
}

void pixel(uint16_t row, uint16_t column, uint16_t color) {
    if (row >= LCD_PIXEL_HEIGHT || column >= LCD_PIXEL_WIDTH) return;
    writeReg(0x20, row);
    writeReg(0x21, column);
    writeReg(0x22, color);
}

// FSMC pins: PD0,1,4,5,8-10,14,15; PE7-15; PF0 (A0); PG10 (NE3), all AF12.
void fsmcPins() {
    RCC_AHB1PeriphClockCmd(RCC_AHB1Periph_GPIOD | RCC_AHB1Periph_GPIOE | RCC_AHB1Periph_GPIOF | RCC_AHB1Periph_GPIOG,
                           ENABLE);
    struct PortPins {
        GPIO_TypeDef* port;
        uint16_t pins;
    };
    const PortPins all[] = {{GPIOD, 0xC733}, {GPIOE, 0xFF80}, {GPIOF, 0x0001}, {GPIOG, 0x0400}};
    for (const PortPins& p : all) {
        for (uint16_t pin = 0; pin < 16; ++pin)
            if (p.pins & (1u << pin)) GPIO_PinAFConfig(p.port, pin, GPIO_AF_FSMC);
        GPIO_InitTypeDef init{p.pins, GPIO_Mode_AF, GPIO_Speed_100MHz, GPIO_OType_PP, GPIO_PuPd_NOPULL};
        GPIO_Init(p.port, &init);
    }
}

} // namespace

extern "C" {

void STM322xG_LCD_Init(void) {
    fsmcPins();
    RCC_AHB3PeriphClockCmd(RCC_AHB3Periph_FSMC, ENABLE);
    // Region 3: SRAM type, 16-bit, write enabled; timings for a 120 MHz HCLK.
    FSMC_Bank1->BTCR[5] = (1u << 0) | (9u << 8) | (1u << 20);    // BTR3: ADDSET 1, DATAST 9, BUSTURN 1
    FSMC_Bank1->BTCR[4] = (1u << 0) | (1u << 4) | (1u << 12);    // BCR3: MBKEN, MWID 16 bits, WREN
    delayMs(50);
    writeReg(0xE5, 0x8000);
    writeReg(0x00, 0x0001);  // oscillator on
    delayMs(10);
    writeReg(0x01, 0x0100);  // source driver shift
    writeReg(0x02, 0x0700);  // line inversion
    writeReg(0x03, 0x1030);  // BGR, addresses increment
    writeReg(0x04, 0x0000);
    writeReg(0x08, 0x0202);
    writeReg(0x09, 0x0000);
    writeReg(0x0A, 0x0000);
    writeReg(0x0C, 0x0000);
    writeReg(0x0D, 0x0000);
    writeReg(0x0F, 0x0000);
    writeReg(0x10, 0x0000);  // power control sequence
    writeReg(0x11, 0x0007);
    writeReg(0x12, 0x0000);
    writeReg(0x13, 0x0000);
    delayMs(200);
    writeReg(0x10, 0x1690);
    writeReg(0x11, 0x0227);
    delayMs(50);
    writeReg(0x12, 0x001D);
    delayMs(50);
    writeReg(0x13, 0x0800);
    writeReg(0x29, 0x0012);
    writeReg(0x2B, 0x000B);
    delayMs(50);
    writeReg(0x50, 0x0000);  // window: the whole panel
    writeReg(0x51, 0x00EF);
    writeReg(0x52, 0x0000);
    writeReg(0x53, 0x013F);
    writeReg(0x60, 0x2700);  // 320 lines
    writeReg(0x61, 0x0001);
    writeReg(0x6A, 0x0000);
    writeReg(0x90, 0x0010);
    writeReg(0x92, 0x0000);
    writeReg(0x07, 0x0133);  // display on
}

void LCD_SetColors(uint16_t text, uint16_t back) {
    g_text = text;
    g_back = back;
}
void LCD_GetColors(uint16_t* text, uint16_t* back) {
    *text = g_text;
    *back = g_back;
}
void LCD_SetTextColor(uint16_t color) { g_text = color; }
void LCD_SetBackColor(uint16_t color) { g_back = color; }
sFONT* LCD_GetFont(void) { return &Font16x24; }

void LCD_Clear(uint16_t color) {
    writeReg(0x20, 0);
    writeReg(0x21, 0);
    *kLcdReg = 0x22;
    for (uint32_t i = 0; i < uint32_t{LCD_PIXEL_WIDTH} * LCD_PIXEL_HEIGHT; ++i) *kLcdRam = color;
}

// Up to 20 characters from column 319 towards column 0.
void LCD_DisplayStringLine(uint16_t line, uint8_t* text) {
    for (int i = 0; i < 20 && text[i] != 0; ++i) {
        const uint16_t column0 = static_cast<uint16_t>(319 - 16 * i);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 16; ++x)
                pixel(static_cast<uint16_t>(line + y), static_cast<uint16_t>(column0 - x),
                      Font5x7Lit(static_cast<char>(text[i]), 16, 24, x, y) ? g_text : g_back);
    }
}

void LCD_DrawLine(uint16_t row, uint16_t column, uint16_t length, uint8_t direction) {
    for (uint16_t i = 0; i < length; ++i) {
        if (direction == LCD_DIR_HORIZONTAL)
            pixel(row, static_cast<uint16_t>(column - i), g_text);
        else
            pixel(static_cast<uint16_t>(row + i), column, g_text);
    }
}

} // extern "C"
