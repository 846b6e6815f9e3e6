// The core on the simulated machine: SysTick and SCB blocks that the machine
// reads, and the interrupt calls on its interrupt controller.
//
// A poller looks at the SysTick block every millisecond: once CTRL has the
// counter and its interrupt on, the kernel's free-running tick runs with the
// period (LOAD + 1) / core clock; CTRL cleared stops it. SysTick's priority
// byte in SHPR3 goes to the host port as well.
#include "cmsis_core.h"

#include "sim/irq.h"
#include "sim/sim.h"

#include "VelkorHost.h"

armv7m::SysTickRegs g_simSysTick{};
armv7m::ScbRegs g_simScb{};

namespace {

struct TickWatch {
    uint32_t period = 0;
    uint8_t priority = 0;
    bool registered = false;
};
TickWatch g_watch;

void watchSysTick(void*) {
    const uint32_t ctrl = g_simSysTick.CTRL;
    const uint32_t load = g_simSysTick.LOAD & armv7m::systick::kMaxReload;
    const uint32_t clock = sim::coreClock();
    uint32_t period = 0;
    const uint32_t on = armv7m::systick::kEnable | armv7m::systick::kTickInt;
    if ((ctrl & on) == on && clock != 0)
        period = static_cast<uint32_t>(((static_cast<uint64_t>(load) + 1) * 1000000u + clock / 2) / clock);
    if (period == 0 && (ctrl & on) == on) period = 1;
    const uint8_t prio = g_simScb.SHPR[SCB_SHPR_SYSTICK];
    if (prio != g_watch.priority) {
        g_watch.priority = prio;
        sim::nvic::setSysTickPriority(prio);
    }
    if (period != g_watch.period) {
        g_watch.period = period;
        OShostStartTicker(period);
    }
}

// Registered once the machine runs; the blocks are plain memory until then.
struct Registrar {
    Registrar() { sim::addPoller(watchSysTick, nullptr); }
} g_registrar;

} // namespace

extern "C" {

void NVIC_EnableIRQ(int irq) { sim::nvic::enable(irq); }
void NVIC_DisableIRQ(int irq) { sim::nvic::disable(irq); }
void NVIC_SetPriorityByte(int irq, uint8_t priority) { sim::nvic::setPriority(irq, priority); }
void __WFI(void) { OShostWaitForInterrupt(); }

} // extern "C"
