// Interrupt controller of the simulated machine. See irq.h.
#include "sim/irq.h"

#include "sim/sim.h"

#include "VelkorHost.h"

#include <atomic>

namespace sim::nvic {
namespace {

std::atomic<bool> g_enabled[kIrqs];
std::atomic<bool> g_level[kIrqs];
std::atomic<bool> g_latched[kIrqs];  // pulse while disabled: pending, as the NVIC keeps it

bool valid(int irq) { return irq >= 0 && irq < kIrqs; }

// Handed to the port from the processor at once (taken here if it may
// preempt), from a model thread through the port's asynchronous path.
void raise(int irq) {
    if (onModelThread())
        OShostRaiseAsync(OS_HOST_EXC_IRQ(irq));
    else
        OShostRaise(OS_HOST_EXC_IRQ(irq));
}

} // namespace

void enable(int irq) {
    if (!valid(irq)) return;
    const bool was = g_enabled[irq].exchange(true);
    if (!was && (g_level[irq].load() || g_latched[irq].exchange(false))) raise(irq);
}

void disable(int irq) {
    if (valid(irq)) g_enabled[irq] = false;
}

bool enabled(int irq) { return valid(irq) && g_enabled[irq].load(); }

// The port's priorities are plain integers with the NVIC's order.
void setPriority(int irq, uint8_t priority) {
    if (valid(irq)) OShostSetPriority(OS_HOST_EXC_IRQ(irq), priority);
}

void setSysTickPriority(uint8_t priority) { OShostSetPriority(OS_HOST_EXC_SYSTICK, priority); }

void setLevel(int irq, bool asserted) {
    if (!valid(irq)) return;
    g_level[irq] = asserted;
    if (asserted && g_enabled[irq].load()) raise(irq);
}

void pulse(int irq) {
    if (!valid(irq)) return;
    if (g_enabled[irq].load())
        raise(irq);
    else
        g_latched[irq] = true;
}

void reset() {
    for (int i = 0; i < kIrqs; ++i) {
        g_enabled[i] = false;
        g_level[i] = false;
        g_latched[i] = false;
    }
}

} // namespace sim::nvic
