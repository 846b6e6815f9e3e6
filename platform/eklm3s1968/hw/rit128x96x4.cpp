// EK-LM3S1968 OLED: a 128x96, 16-level RiT panel with an SSD1329-type
// controller on SSI0 (PA2 clock, PA3 frame, PA5 data, 8-bit frames), D/C#
// on PH2 (low = command) and the panel supply switch on PH3. Two pixels per
// byte; column addresses count pixel pairs, so text lands on even columns.
//
// On a part without port H (QEMU's lm3s6965evb stands in for this board)
// there is no panel to drive: the calls then do nothing.
#include "rit128x96x4.h"

#include "lm3s_regs.h"
#include "stellaris.h"
#include "velkor_font5x7.h"

#include <initializer_list>

namespace {

LmSsiRegs* const kSsi = reinterpret_cast<LmSsiRegs*>(SSI0_BASE);
constexpr unsigned char kDc = GPIO_PIN_2, kEnable = GPIO_PIN_3;
bool g_present = false;

void waitIdle() {
    for (uint32_t i = 0; i < 0x10000 && (kSsi->SR & 0x10u); ++i) {  // BSY
    }
}

void send(const uint8_t* bytes, int n, bool isData) {
    waitIdle();
    GPIOPinWrite(GPIO_PORTH_BASE, kDc, isData ? kDc : 0);
    for (int i = 0; i < n; ++i) {
        for (uint32_t k = 0; k < 0x10000 && (kSsi->SR & 0x2u) == 0; ++k) {  // TNF
        }
        kSsi->DR = bytes[i];
    }
    waitIdle();
}

void commands(std::initializer_list<uint8_t> list) { send(list.begin(), static_cast<int>(list.size()), false); }

void window(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    commands({0x15, static_cast<uint8_t>(x0 / 2), static_cast<uint8_t>(x1 / 2)});
    commands({0x75, static_cast<uint8_t>(y0), static_cast<uint8_t>(y1)});
}

} // namespace

extern "C" {

void RIT128x96x4Init(unsigned long frequency) {
    g_present = SysCtlPeripheralPresent(SYSCTL_PERIPH_GPIOH) != 0;
    if (!g_present) return;
    SysCtlPeripheralEnable(SYSCTL_PERIPH_SSI0);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOH);
    GPIOPinTypeSSI(GPIO_PORTA_BASE, GPIO_PIN_2 | GPIO_PIN_3 | GPIO_PIN_5);
    GPIOPinTypeGPIOOutput(GPIO_PORTH_BASE, kDc | kEnable);
    GPIOPinWrite(GPIO_PORTH_BASE, kDc | kEnable, kDc | kEnable);
    kSsi->CR1 = 0;
    uint32_t prescale = 2;
    const unsigned long clock = SysCtlClockGet();
    while (frequency && clock / prescale > frequency && prescale < 254) prescale += 2;
    kSsi->CPSR = prescale;
    kSsi->CR0 = 0x7u | (3u << 6);  // 8-bit frames, SPI mode 3
    kSsi->CR1 = 1u << 1;           // enable
    commands({0xAE});              // display off
    commands({0xA0, 0x52});        // remap: nibble order, column and COM direction
    commands({0xA1, 0x00, 0xA2, 0x00, 0xA4, 0xA8, 0x5F});
    commands({0xB1, 0x22, 0xB3, 0x91, 0xBC, 0x1F, 0xBE, 0x0F, 0x81, 0x7F});
    RIT128x96x4Clear();
    commands({0xAF});  // display on
}

void RIT128x96x4Clear(void) {
    if (!g_present) return;
    window(0, 0, 127, 95);
    static const uint8_t zeros[64] = {};
    for (int row = 0; row < 96; ++row) send(zeros, 64, true);
}

void RIT128x96x4DisplayOn(void) {
    if (g_present) commands({0xAF});
}
void RIT128x96x4DisplayOff(void) {
    if (g_present) commands({0xAE});
}

void RIT128x96x4StringDraw(const char* text, unsigned long x, unsigned long y, unsigned char level) {
    if (!g_present) return;
    x &= ~1ul;
    for (; *text && x + 6 <= 128 && y + 8 <= 96; ++text, x += 6) {
        window(static_cast<unsigned>(x), static_cast<unsigned>(y), static_cast<unsigned>(x + 5), static_cast<unsigned>(y + 7));
        for (int py = 0; py < 8; ++py) {
            uint8_t row[3];
            for (int px = 0; px < 6; px += 2) {
                const uint8_t hi = Font5x7Lit(*text, 6, 8, px, py) ? (level & 0xF) : 0;
                const uint8_t lo = Font5x7Lit(*text, 6, 8, px + 1, py) ? (level & 0xF) : 0;
                row[px / 2] = static_cast<uint8_t>((hi << 4) | lo);
            }
            send(row, 3, true);
        }
    }
}

} // extern "C"
