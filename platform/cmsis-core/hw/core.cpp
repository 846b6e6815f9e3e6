// Core interrupt calls on the processor itself.
#include "cmsis_core.h"

extern "C" {

void NVIC_EnableIRQ(int irq) { armv7m::enableIrq(irq); }
void NVIC_DisableIRQ(int irq) {
    armv7m::disableIrq(irq);
    armv7m::dsb();
    armv7m::isb();
}
void NVIC_SetPriorityByte(int irq, uint8_t priority) { armv7m::setIrqPriority(irq, priority); }
void __WFI(void) { asm volatile("wfi"); }

} // extern "C"
