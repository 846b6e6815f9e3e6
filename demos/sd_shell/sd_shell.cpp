// The SD-card file shell image (STM3220G-EVAL, native kernel, 5 ms tick):
// start-up and the command loop. The shell runs in the first task "A&E" and
// creates no other; its console is the debugger's (semihosting), reached
// through the standard library.
//
// No volume is mounted at start: the user mounts the card with "mnt 0".
// More than ten arguments are ignored beyond the tenth. At the end of the
// console's input the shell ends the run (on the chip through the debugger,
// with exit code 0).
#include "sd_shell.h"

#include "Velkor.h"
#include "cmsis_core.h"
#include "stm322xg_eval_sdio_sd.h"
#include "stm32f2xx_rtc.h"
#include "stm32f2xx_stdperiph.h"
#include "velkor_heap.h"

#include <cstdio>

#if VELKOR_SIM
#include <unistd.h>
#else
#include "armv7m/semihost.h"
#endif

// The shell's heap, on the chip and in the host build alike: perf takes its
// blocks larger than g_Buffer from it.
extern "C" const size_t G_HeapLimit = 48 * 1024;

namespace {

constexpr uint32_t kTickReload = 599999;  // 200 Hz at 120 MHz
constexpr uint32_t kLsiPolls = 0x100000;  // the LSI starts within ~100 us; a dead one leaves the clock stopped

// Calendar for the files' time stamps, from the internal low-speed
// oscillator divided to 1 Hz. The date and time are never set here.
void rtcStart() {
    RCC_APB1PeriphClockCmd(RCC_APB1Periph_PWR, ENABLE);
    PWR_BackupAccessCmd(ENABLE);
    RCC_LSICmd(ENABLE);
    for (uint32_t i = 0; i < kLsiPolls && RCC_GetFlagStatus(RCC_FLAG_LSIRDY) == RESET; ++i) {
    }
    RCC_RTCCLKConfig(RCC_RTCCLKSource_LSI);
    RCC_RTCCLKCmd(ENABLE);
    RTC_WaitForSynchro();
    const RTC_InitTypeDef init{RTC_HourFormat_24, 0x7F, 0xF9};
    RTC_Init(&init);
    RTC_AlarmCmd(RTC_Alarm_A, DISABLE);
}

[[noreturn]] void consoleEnded() {
#if VELKOR_SIM
    _exit(0);
#else
    semihost::exit(0);
#endif
}

} // namespace

extern "C" void IdleTask(void) {
    for (;;) __WFI();
}

extern "C" void TIMcallBack(void) {}

int main() {
#if VELKOR_SIM
    SystemInit();  // on the chip the reset code has run it before main
#endif
    static char CmdLine[kLineSize];
    static char* Arg_V[kArgSlots];

    OSstart();

    // SysTick's priority byte keeps only its low bits (SHPR3 & 0x1FFFFFFF).
    SCB->SHPR[SCB_SHPR_SYSTICK] = SCB->SHPR[SCB_SHPR_SYSTICK] & 0x1Fu;
    SysTick->LOAD = kTickReload;
    SysTick->CTRL = armv7m::systick::kEnable | armv7m::systick::kTickInt | armv7m::systick::kClkSourceCpu;

    rtcStart();

    G_OSisrTbl[0] = TIMtick;
    G_OSisrTbl[SDIO_IRQn + 1] = SD_ProcessIRQSrc;
    G_OSisrTbl[DMA2_Stream3_IRQn + 1] = SD_ProcessDMAIRQ;
    OSintCtrl(1);

    setvbuf(stdin, nullptr, _IONBF, 0);
    setvbuf(stdout, nullptr, _IONBF, 0);

    g_DirNowPath[0] = '\0';
    puts("\nTiny Shell for FatFS\n");
    puts("Available commands\n\n");
    help(100, nullptr);

    for (;;) {
        if (f_getcwd(g_DirNowPath, kPathSize) == FR_OK)
            printf("%s > ", g_DirNowPath);
        else
            printf("> ");
        if (!ShellReadLine(CmdLine)) consoleEnded();
        const int argc = ShellTokenize(CmdLine, Arg_V, kArgSlots);
        if (argc == 0) continue;
        ShellDispatch(argc, Arg_V);
    }
}
