// The board hooks of the web server images: the console read of the
// countdown, the idle task, the tick hook and the LED blinker. The console
// output hook __write is the board's (common/board_stm3220g.cpp).
#include "webserver.h"

#include "Velkor.h"
#include "cmsis_core.h"
#include "stm322xg_eval.h"

#if defined(OS_CMSIS_RTOS) && OS_CMSIS_RTOS
#include "WebApp_STM3220G.h"
#include "cmsis_os.h"
#endif

extern "C" int GetKey(void) {
    if (USART_GetFlagStatus(USART3, USART_FLAG_RXNE) == RESET) return 0;
    return USART_ReceiveData(USART3) & 0xFF;
}

extern "C" void IdleTask(void) {
    for (;;) __WFI();
}

extern "C" void TIMcallBack(void) {}

#if defined(OS_CMSIS_RTOS) && OS_CMSIS_RTOS
// The flag is read once per period: a stop or a restart from the LED page
// takes effect at the next toggle.
extern "C" void TaskLed3(void const*) {
    for (;;) {
        osDelay(250);
        if (G_TaskLed3off == 0) STM_EVAL_LEDToggle(LED4);
    }
}
#else
// Stopped from outside by suspension; after a resume it goes on where it was.
extern "C" void TaskLed3(void) {
    for (;;) {
        STM_EVAL_LEDToggle(LED4);
        TSKsleep(50);  // 250 ms at the 200 Hz tick
    }
}
#endif
