// The kernel tick of the demos, the same on every board.
#include "demo_board.h"

#include "Velkor.h"
#include "cmsis_core.h"

void demoTickStart() {
    // SHPR3 &= 0x1FFFFFFF: the top three bits of SysTick's priority byte.
    SCB->SHPR[SCB_SHPR_SYSTICK] = SCB->SHPR[SCB_SHPR_SYSTICK] & 0x1Fu;
    G_OSisrTbl[0] = TIMtick;
    SysTick->LOAD = demoTickReload();
    SysTick->CTRL = armv7m::systick::kEnable | armv7m::systick::kTickInt | armv7m::systick::kClkSourceCpu;
}
