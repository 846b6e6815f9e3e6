// A task of the static option set, which has no TSKcreate: built the way the
// CMSIS-RTOS layer builds its threads, with its stack filled with the check
// pattern, its first frame, and parked on its own Priv until resumed. Shared
// by the kernel suite, the interrupt sweep and the benchmark images.
#ifndef KTEST_STATIC_TASK_H
#define KTEST_STATIC_TASK_H

#include "Velkor.h"
#include "Velkor_check.h"

#include <stdint.h>

namespace kt {

// A 1024-byte task stack, 8-byte aligned as the first frame wants it.
constexpr int kTaskStackWords = 256;
using TaskStack = uint64_t[kTaskStackWords / 2];

inline TaskDesc* staticTask(TaskDesc* t, TaskStack& stack, const char* name, int32_t level, OStaskFct fct,
                            bool autostart) {
    uint32_t* const words = reinterpret_cast<uint32_t*>(stack);
    t->StkBase = words;
    t->StkLast = words + kTaskStackWords - 1;
    for (uint32_t* w = t->StkBase; w <= t->StkLast; ++w) *w = OS_STACK_PATTERN;
    t->SPsave = OSstack(words, sizeof stack, fct);
    t->Prio = level;
    t->Name = name ? name : G_OSnoName;
    t->Priv.Name = G_OSprivName;
    t->Priv.Waiters = t;
    t->Blocked = &t->Priv;
    OS_CHECK_TRACK_TASK(t);
    if (autostart) TSKresume(t);
    return t;
}

} // namespace kt

#endif
