// What the lwIP tests need from the kernel, the same in both OS-layer
// flavours: start the kernel in the test's process, let time advance, make
// helper threads.
//
// Every test runs in a process of its own and starts the kernel itself; the
// test body then continues as the task "A&E" at the best level (0). Nothing
// ticks by itself: the task "Idle" raises one tick each time it runs, so time
// advances exactly when every other task is blocked, and a scenario plays out
// the same way on every run. A run in which "Idle" raises more than
// kTickBudget ticks is taken to hang: it reports and exits with kHungStatus.
// A test may switch to the free-running ticker instead (idleTicks(false) and
// OShostStartTicker).
#ifndef LWIP_TEST_HARNESS_H
#define LWIP_TEST_HARNESS_H

#include <stdint.h>

#include "Velkor.h"
#include "lwip/sys.h"

namespace lt {

constexpr int32_t kTickBudget = 200000;  // 1000 s of simulated time
constexpr int kHungStatus = 3;
#if defined(OS_CMSIS_RTOS) && OS_CMSIS_RTOS
constexpr bool kNative = false;
#else
constexpr bool kNative = true;
#endif

// OSstart, TIMtick in slot 0, interrupts on; the caller becomes "A&E" at level 0.
void startKernel();

// startKernel, then sys_init as lwIP's start-up would call it (for tests of
// the OS layer alone; tcpip_init calls it itself).
void startLayer();

// Whether "Idle" raises ticks (on after startKernel).
void idleTicks(bool on);

// A helper thread made with the layer's own sys_thread_new, at a kernel level
// (1 to 3: below the test body, above "Idle" in both flavours); fn gets arg.
sys_thread_t spawn(const char* name, int32_t level, lwip_thread_fn fn, void* arg = nullptr);

// The priority sys_thread_new takes for a kernel level in this flavour.
int levelToPrio(int32_t level);

// Sleeps the calling task for n ticks (time passes only while all wait).
inline void sleepTicks(int32_t n) { TSKsleep(n); }
inline int32_t now() { return G_OStimCnt; }

} // namespace lt

#endif
