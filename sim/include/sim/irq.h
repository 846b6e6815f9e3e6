// Interrupt controller of the simulated machine: the NVIC's enable bits,
// priorities and pending logic in front of the host port, which only knows
// "exception pending". Sources are level-sensitive (setLevel: pending while
// asserted and enabled, again after each handler while still asserted) or
// pulses (pulse: pending once). Lock-free; callable from model threads, tasks
// and interrupt handlers.
#ifndef SIM_IRQ_H
#define SIM_IRQ_H

#include <cstdint>

namespace sim::nvic {

inline constexpr int kIrqs = 240;

void enable(int irq);
void disable(int irq);
bool enabled(int irq);
// NVIC priority byte (0 most urgent); handed to the host port.
void setPriority(int irq, uint8_t priority);
void setSysTickPriority(uint8_t priority);

void setLevel(int irq, bool asserted);
void pulse(int irq);

// Forgets all state (unit tests).
void reset();

} // namespace sim::nvic

#endif
