// EK-LM3S1968 board models: the console on UART0, the OLED and the push
// buttons on port G.
//
// Control commands:
//   buttons press|release|click up|down|left|right|select [...]
//           several names act together (one edge each, in the order given);
//           click presses, waits 20 ms and releases
//   oled text | line N | snapshot PATH
#include "ek_lm3s1968.h"
#include "rit128x96x4.h"

#include "lm3s_sim.h"

#include "sim/display.h"
#include "sim/sim.h"

#include <cstring>

namespace {

uint32_t grey(unsigned level) {
    const uint32_t v = (level & 0xFu) * 17u;
    return (v << 16) | (v << 8) | v;
}

struct Board {
    sim::Display oled{"oled", 128, 96, 6, 8};

    Board() {
        sim::setConsoleUart(lm3ssim::uart(UART0_BASE));
        sim::registerModel({"buttons", "press|release|click up|down|left|right|select ...", &Board::buttonsCmd, this});
    }

    static int pinOf(const std::string& name) {
        static const char* names[] = {"up", "down", "left", "right", "select"};
        for (int i = 0; i < 5; ++i)
            if (name == names[i]) return 3 + i;
        return -1;
    }

    static bool buttonsCmd(void*, const sim::Words& a, std::string& reply) {
        if (a.size() >= 2 && (a[0] == "press" || a[0] == "release" || a[0] == "click")) {
            for (size_t i = 1; i < a.size(); ++i) {
                if (pinOf(a[i]) < 0) {
                    reply = "unknown button " + a[i];
                    return false;
                }
            }
            const bool press = a[0] != "release";
            for (size_t i = 1; i < a.size(); ++i) lm3ssim::pinInput(6, pinOf(a[i]), !press);
            if (a[0] == "click") {
                sim::sleepSimUs(20000);
                for (size_t i = 1; i < a.size(); ++i) lm3ssim::pinInput(6, pinOf(a[i]), true);
            }
            return true;
        }
        reply = "usage: buttons press|release|click up|down|left|right|select ...";
        return false;
    }
};

Board& board() {
    static Board b;
    return b;
}
Board& g_boardAtStart = board();

} // namespace

extern "C" {

void RIT128x96x4Init(unsigned long) { board().oled.clear(0); }
void RIT128x96x4Clear(void) { board().oled.clear(0); }
void RIT128x96x4DisplayOn(void) {}
void RIT128x96x4DisplayOff(void) {}

void RIT128x96x4StringDraw(const char* text, unsigned long x, unsigned long y, unsigned char level) {
    board().oled.text(static_cast<int>(x), static_cast<int>(y), text, std::strlen(text), grey(level), 0, 6, 8);
}

} // extern "C"

// Referenced by the link (-u) so that the board models exist in every image.
extern "C" const char velkor_sim_board_eklm3s1968[] = "eklm3s1968";
