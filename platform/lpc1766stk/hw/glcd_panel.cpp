// LPC1766-STK LCD panel: a 132x132 Nokia 6610 type display with a PCF8833
// controller on SSP0 in 9-bit frames (bit 8: 0 command, 1 data), run in its
// 16-bit colour mode. Board wiring, in one place: SCK0 P1.20, SSEL0 P1.21,
// MOSI0 P1.24 (function 3), reset P1.25, backlight P1.26 (high = on).
// Not checked on a board here (no LPC17xx emulator exists): the pins follow
// the kit's usual wiring and are named only below.
#include "glcd_panel.h"

#include "lpc17xx_drivers.h"
#include "velkor_font5x7.h"

namespace {

constexpr uint8_t kSckPin = 20, kSselPin = 21, kMosiPin = 24, kResetPin = 25, kBacklightPin = 26;
constexpr uint16_t kSleepOut = 0x11, kDisplayOn = 0x29, kCaset = 0x2A, kPaset = 0x2B, kRamwr = 0x2C,
                   kMadctl = 0x36, kColmod = 0x3A, kSetcon = 0x25;
constexpr uint32_t kBusy = 1u << 4, kTnf = 1u << 1;

void frame(uint16_t nineBits) {
    for (uint32_t i = 0; i < 0x10000 && (LPC_SSP0->SR & kTnf) == 0; ++i) {
    }
    LPC_SSP0->DR = nineBits;
}
void command(uint16_t c) { frame(c & 0xFF); }
void data(uint16_t d) { frame(0x100 | (d & 0xFF)); }
void flush() {
    for (uint32_t i = 0; i < 0x10000 && (LPC_SSP0->SR & kBusy); ++i) {
    }
}

uint16_t rgb565(uint32_t c) {
    const uint32_t r = (c >> 8) & 0xF, g = (c >> 4) & 0xF, b = c & 0xF;
    return static_cast<uint16_t>((r << 12) | (r << 8 & 0x0800) | (g << 7) | (g << 3 & 0x0060) | (b << 1) | (b >> 3));
}

void area(int x0, int y0, int x1, int y1) {
    command(kCaset);
    data(static_cast<uint16_t>(x0));
    data(static_cast<uint16_t>(x1));
    command(kPaset);
    data(static_cast<uint16_t>(y0));
    data(static_cast<uint16_t>(y1));
    command(kRamwr);
}

void pixelData(uint32_t color) {
    const uint16_t c = rgb565(color);
    data(c >> 8);
    data(c & 0xFF);
}

void pin(uint8_t port, uint8_t num, uint8_t func) {
    PINSEL_CFG_Type cfg{port, num, func, 0, 0};
    PINSEL_ConfigPin(&cfg);
}

} // namespace

void glcdPanelDelay100us(uint32_t count) {
    // About 100 us per count at 100 MHz: the loop is four cycles per turn.
    for (volatile uint32_t i = 0; i < count * (SystemCoreClock / 40000u); ++i) {
    }
}

bool glcdPanelInit() {
    LPC_SC->PCONP = LPC_SC->PCONP | (1u << 21);  // SSP0
    pin(1, kSckPin, 3);
    pin(1, kSselPin, 3);
    pin(1, kMosiPin, 3);
    pin(1, kResetPin, 0);
    pin(1, kBacklightPin, 0);
    LPC_GPIO1->FIODIR = LPC_GPIO1->FIODIR | (1u << kResetPin) | (1u << kBacklightPin);
    LPC_SSP0->CR1 = 0;
    LPC_SSP0->CR0 = 0x8u | (0u << 4) | (3u << 6);  // 9-bit frames, SPI, CPOL 1, CPHA 1
    LPC_SSP0->CPSR = 8;                            // 25 MHz / 8: about 3 MHz
    LPC_SSP0->CR1 = 1u << 1;                       // enable
    LPC_GPIO1->FIOCLR = 1u << kResetPin;
    glcdPanelDelay100us(100);
    LPC_GPIO1->FIOSET = 1u << kResetPin;
    glcdPanelDelay100us(100);
    command(kSleepOut);
    glcdPanelDelay100us(200);
    command(kColmod);
    data(0x05);  // 16 bits per pixel
    command(kMadctl);
    data(0x00);
    command(kSetcon);
    data(0x30);
    command(kDisplayOn);
    flush();
    return true;
}

void glcdPanelBacklight(uint8_t level) {
    if (level)
        LPC_GPIO1->FIOSET = 1u << kBacklightPin;
    else
        LPC_GPIO1->FIOCLR = 1u << kBacklightPin;
}

void glcdPanelFill(int x0, int y0, int x1, int y1, uint32_t color) {
    if (x1 < x0 || y1 < y0) return;
    area(x0, y0, x1, y1);
    for (int n = (x1 - x0 + 1) * (y1 - y0 + 1); n > 0; --n) pixelData(color);
    flush();
}

void glcdPanelPixel(int x, int y, uint32_t color) { glcdPanelFill(x, y, x, y, color); }

void glcdPanelChar(int x, int y, char c, int cellW, int cellH, uint32_t fg, uint32_t bg) {
    if (x + cellW - 1 > 131 || y + cellH - 1 > 131) return;
    area(x, y, x + cellW - 1, y + cellH - 1);
    for (int py = 0; py < cellH; ++py)
        for (int px = 0; px < cellW; ++px) pixelData(Font5x7Lit(c, cellW, cellH, px, py) ? fg : bg);
    flush();
}
