// LPC1766-STK board models: the consoles on UART0 (the terminal) and UART1,
// the 132x132 colour LCD, and the trimmer on ADC channel 5 (P1.31).
//
// Control commands:
//   trimmer N                          the trimmer's 12-bit reading, 0 to 4095
//   lcd text | line N | snapshot PATH  what the LCD shows (text rows of 12 pixels)
//   UART1 type TEXT | output           the second console
#include "glcd_panel.h"

#include "lpc17_sim.h"

#include "sim/display.h"
#include "sim/options.h"
#include "sim/sim.h"

#include <atomic>

namespace {

uint32_t rgb444(uint32_t c) { return (((c >> 8) & 0xF) * 17u << 16) | (((c >> 4) & 0xF) * 17u << 8) | ((c & 0xF) * 17u); }

struct Board {
    sim::Display lcd{"lcd", 132, 132, 6, 12};
    std::atomic<int> trimmer{0};
    std::atomic<int> backlight{0};

    Board() {
        sim::setConsoleUart(lpc17sim::uart(LPC_UART0));
        sim::registerModel({"trimmer", "N (12-bit reading, 0-4095)", &Board::trimmerCmd, this});
        lpc17sim::setAnalogSource(5, [](void* self) { return static_cast<Board*>(self)->trimmer.load(); }, this);
    }

    static bool trimmerCmd(void* self, const sim::Words& a, std::string& reply) {
        long v = 0;
        if (a.size() == 1 && sim::parseWhole(a[0], 0, 4095, v)) {
            static_cast<Board*>(self)->trimmer = static_cast<int>(v);
            return true;
        }
        reply = "usage: trimmer N (0-4095)";
        return false;
    }
};

Board& board() {
    static Board b;
    return b;
}
Board& g_boardAtStart = board();

} // namespace

bool glcdPanelInit() { return true; }
void glcdPanelBacklight(uint8_t level) { board().backlight = level; }
void glcdPanelFill(int x0, int y0, int x1, int y1, uint32_t color) { board().lcd.fill(x0, y0, x1, y1, rgb444(color)); }
void glcdPanelPixel(int x, int y, uint32_t color) { board().lcd.pixel(x, y, rgb444(color)); }
void glcdPanelChar(int x, int y, char c, int cellW, int cellH, uint32_t fg, uint32_t bg) {
    board().lcd.text(x, y, &c, 1, rgb444(fg), rgb444(bg), cellW, cellH);
}
void glcdPanelDelay100us(uint32_t count) { sim::sleepSimUs(100ull * count); }

// Referenced by the link (-u) so that the board models exist in every image.
extern "C" const char velkor_sim_board_lpc1766stk[] = "lpc1766stk";
