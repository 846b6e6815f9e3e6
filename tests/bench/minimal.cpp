// The smallest useful image, for the footprint table and as the link check of
// every board's link script: two tasks that hand a semaphore back and forth
// and sleep on the 100 Hz kernel tick. It runs on the boards as it is (no
// board set-up beyond SysTick, which counts at the reset clock).
#include "bench_support.h"

#include <armv7m/core.h>

namespace {
SemaDesc g_turn;
volatile uint32_t g_rounds;

void first() {
    for (;;) {
        SEMwait(&g_turn, -1);
        ++g_rounds;
        TSKsleep(1);
    }
}

void second() {
    for (;;) {
        SEMpost(&g_turn);
        TSKsleep(2);
    }
}
} // namespace

extern "C" void IdleTask(void) {
    for (;;) asm volatile("wfi");
}

extern "C" void TIMcallBack(void) {}

int main() {
    OSstart();
    G_OSisrTbl[0] = TIMtick;
    armv7m::SysTickRegs& st = armv7m::sysTick();
    st.LOAD = MINIMAL_CORE_HZ / 100 - 1;
    st.VAL = 0;
    st.CTRL = armv7m::systick::kEnable | armv7m::systick::kTickInt | armv7m::systick::kClkSourceCpu;
    OSintCtrl(1);
    bench::spawn("first", 1, first);
    bench::spawn("second", 2, second);
    for (;;) TSKsleep(-1);
}
