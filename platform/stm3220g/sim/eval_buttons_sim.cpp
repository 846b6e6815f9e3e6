// STM3220G-EVAL push buttons on the simulated machine: the pins' input
// levels, driven from the control channel. Released, Wakeup (PA0) reads 0
// and Tamper (PC13) and Key (PG15) read 1; pressed, the opposite.
//
// Control commands:
//   buttons                                  which are pressed, as JSON
//   buttons press|release|click NAME...      wakeup, tamper, key; click
//                                            presses, then releases 50 ms later
#include "stm322xg_eval.h"

#include "sim/sim.h"

#include <atomic>

namespace {

struct Button {
    const char* name;
    GPIO_TypeDef* port;
    uint32_t bit;
    bool activeHigh;
};

const Button kButtons[] = {
    {"wakeup", GPIOA, 1u << 0, true},
    {"tamper", GPIOC, 1u << 13, false},
    {"key", GPIOG, 1u << 15, false},
};

void setLevel(const Button& b, bool high) {
    uint32_t* idr = const_cast<uint32_t*>(&b.port->IDR);
    if (high)
        __atomic_fetch_or(idr, b.bit, __ATOMIC_SEQ_CST);
    else
        __atomic_fetch_and(idr, ~b.bit, __ATOMIC_SEQ_CST);
}

struct Buttons {
    std::atomic<bool> pressed[3] = {};

    Buttons() {
        for (const Button& b : kButtons) setLevel(b, !b.activeHigh);
        sim::registerModel({"buttons", "| press|release|click wakeup|tamper|key...", &Buttons::command, this});
    }

    void set(int i, bool down) {
        pressed[i] = down;
        setLevel(kButtons[i], down == kButtons[i].activeHigh);
    }

    static bool command(void* self, const sim::Words& a, std::string& reply) {
        auto* m = static_cast<Buttons*>(self);
        if (a.empty()) {
            reply = "{";
            for (int i = 0; i < 3; ++i)
                reply += std::string(i ? "," : "") + "\"" + kButtons[i].name + "\":" + (m->pressed[i] ? "1" : "0");
            reply += "}";
            return true;
        }
        int which[3];
        size_t n = 0;
        for (size_t w = 1; w < a.size() && a.size() <= 4; ++w) {
            for (int i = 0; i < 3; ++i) {
                if (a[w] == kButtons[i].name) which[n++] = i;
            }
        }
        if (n == 0 || n != a.size() - 1 || (a[0] != "press" && a[0] != "release" && a[0] != "click")) {
            reply = "usage: buttons [press|release|click wakeup|tamper|key...]";
            return false;
        }
        for (size_t k = 0; k < n; ++k) m->set(which[k], a[0] != "release");
        if (a[0] == "click") {
            sim::sleepSimUs(50000);
            for (size_t k = 0; k < n; ++k) m->set(which[k], false);
        }
        return true;
    }
};

Buttons g_buttons;

} // namespace

// Referenced by the link (-u) so that the model is there in every image.
extern "C" const char velkor_sim_buttons_stm3220g[] = "buttons";
