// Helpers shared by the Cortex-M3 port scenarios (run under QEMU with the
// kernel scenario harness).
#ifndef PORT_TEST_H
#define PORT_TEST_H

#include "Velkor.h"

#include <stdint.h>

namespace pt {

// Worse than the helper tasks, better than "Idle" in every option set, and
// never taken into starvation protection (the pools set's ceiling is 3).
constexpr int32_t kWorkerLevel = 3;
constexpr int32_t kHelperLevel = 1;

// Runs fct in a task at kWorkerLevel and returns once it has returned; the
// caller ("A&E") is blocked meanwhile, so nothing ticks unless fct does.
void runAsWorker(OStaskFct fct);

inline void install(int irq, OSisrFct fct) { G_OSisrTbl[irq + 1] = fct; }

// The APSR Q (sticky saturation) flag of the code calling these.
bool qFlag();
void setQ(bool on);

bool onInterruptStack(uint32_t sp);

} // namespace pt

#endif
