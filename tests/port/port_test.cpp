// Helpers shared by the Cortex-M3 port scenarios.
#include "port_test.h"

#include "Velkor_CORTEXM3.h"
#include "harness.h"

#include <armv7m/core.h>

namespace {
SemaDesc g_workerDone;
OStaskFct g_workerBody;
} // namespace

void pt::runAsWorker(OStaskFct fct) {
    // The body goes in a global because the spawned task's lambda captures nothing; the caller
    // blocks until the post, so only one body is pending at a time.
    g_workerBody = fct;
    kt::spawn("worker", kWorkerLevel, [] {
        g_workerBody();
        SEMpost(&g_workerDone);
    });
    SEMwait(&g_workerDone, -1);
}

bool pt::qFlag() { return (armv7m::apsr() & OS_APSR_Q) != 0; }

void pt::setQ(bool on) {
    const uint32_t v = on ? OS_APSR_Q : 0;
    // Writing APSR_nzcvq replaces all five flags, so this also clears N, Z, C and V.
    asm volatile("msr APSR_nzcvq, %0" ::"r"(v) : "cc");
}

bool pt::onInterruptStack(uint32_t sp) {
    // The range is half-open: StackISR, the top, counts as off the stack.
    return sp >= reinterpret_cast<uint32_t>(StackBaseISR) && sp < reinterpret_cast<uint32_t>(StackISR);
}
