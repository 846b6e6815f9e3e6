// What the kernel behaviour suite needs from the processor it runs on: raise
// ticks and interrupts at exact points, set interrupt priorities, and hook an
// engine test point. Implemented by the host port and by the Cortex-M3 test
// image.
#ifndef KTEST_HARNESS_H
#define KTEST_HARNESS_H

#include <stdint.h>

#include "Velkor.h"

namespace kt {

// Raises SysTick: TIMtick runs now, as from an interrupt.
void tick();
// Raises SysTick n times in a row.
void ticks(int n);
// Raises device interrupt n (served by slot n+1 of G_OSisrTbl).
void irq(int n);
// NVIC priority of device interrupt n (multiples of 0x20; smaller preempts).
void irqPriority(int n, int priority);

// Called at the engine's test points (OSprobePoint values); nullptr = none.
using ProbeFn = void (*)(int32_t point);
void onProbe(ProbeFn fn);
// Called at the engine's step test points with the step's name and the
// request word it finds; nullptr = none.
using StepFn = void (*)(const char* step, int32_t rqst);
void onStep(StepFn fn);
// Called by the task "Idle" each time round its loop instead of the tick.
using IdleFn = void (*)();
void onIdle(IdleFn fn);
// Makes IdleTask return the next time round its loop, as a faulty one would.
void idleReturns();
// Called by TIMcallBack at the end of every tick.
using TickFn = void (*)();
void onTick(TickFn fn);

// Creates a task with a 1024-byte stack: TSKcreate where the option set has
// it; in the static set a descriptor of the suite's own, built the way the
// CMSIS-RTOS layer builds its threads.
TaskDesc* spawn(const char* name, int32_t level, OStaskFct fct, bool autostart = true);

// A mailbox of `size` messages as MBX__open makes one; the static set, which
// has no MBX__open, gets one of the suite's own, as the CMSIS-RTOS layer
// builds its queues.
MboxDesc* newMailbox(int32_t size);

// A trace of what happened, compared as one text.
void trace(char c);
void traceText(const char* s);
const char* traced();
void traceClear();

} // namespace kt

#endif
