// Helpers shared by the CMSIS-RTOS scenarios. Each scenario runs in the
// layer's main thread at osPriorityRealtime (kernel level 0): threads it
// creates run when it blocks, and the tick advances only while every thread
// is blocked (the task "Idle" raises it).
#ifndef CMSIS_TEST_H
#define CMSIS_TEST_H

#include "harness.h"
#include "ktest.h"

#include "Velkor.h"
#include "Velkor_internal.h"
#include "cmsis_os.h"

#include <stdio.h>

#include <initializer_list>

namespace ct {

constexpr int32_t kSignalError = INT32_MIN;  // osSignalSet's refusal, 0x80000000
constexpr int kIrq = 5;

inline osThreadId self() { return G_OStaskNow; }

inline int32_t now() { return G_OStimCnt; }

// Runs fct as the handler of a device interrupt, raised at once.
inline void inInterrupt(OSisrFct fct) {
    G_OSisrTbl[kIrq + 1] = fct;
    kt::irq(kIrq);
}

// Lets every other thread run until all of them block (one tick passes).
inline void letOthersRun() { osDelay(5); }

// Ended for good: terminated, or its function returned. It waits on the
// kernel's object of ended tasks, which nothing signals.
inline bool ended(const TaskDesc* t) { return t->Blocked == &g_EndedTasks && t->ToutPrev == nullptr && t->EvtAND == 0; }

// The word just before an embedded kernel object.
inline uintptr_t tagOf(const void* object) { return reinterpret_cast<const uintptr_t*>(object)[-1]; }

// A check in a table of cases: a failure names the row by its key.
inline void rowEq(long long key, long long actual, long long expected, const char* what, const char* file, int line) {
    if (actual == expected) return;
    char text[160];
    snprintf(text, sizeof text, "%s, row %lld (0x%llx)", what, key, key);
    kt::fail(file, line, text, actual, expected);
}

} // namespace ct

#define CT_ROW_EQ(key, actual, expected)                                                                  \
    ct::rowEq(static_cast<long long>(key), static_cast<long long>(actual), static_cast<long long>(expected), \
              #actual " == " #expected, __FILE__, __LINE__)

#endif
