// Faults name themselves: a HardFault, BusFault or UsageFault halts with its
// reason and the running task, and the fault line under the halt line holds
// the fault registers and the pc and lr stacked on the stack the fault came
// from, read only where that stack lies in RAM.
// Cortex-M3 only: the kernel's QEMU test images hold these beside the suite.
#include "Velkor_CORTEXM3.h"
#include "harness.h"
#include "ktest.h"

#include <armv7m/core.h>

#include <stdint.h>

namespace {

// Nothing answers here on either machine. On mps2-an385 an access is a
// precise BusFault (its reserved ranges, such as the one below RAM, read as
// zero); lm3s6965evb ignores failed accesses but a failed stacking, so the
// BusFault scenarios run on mps2-an385 alone.
constexpr uint32_t kUnmapped = 0x30000000;
constexpr char kBusErrors[] = "mps2-an385";
constexpr int kIrq = 5;

[[gnu::noipa]] uint32_t readAt(uint32_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }

void callNull() {
    void (*volatile fn)() = nullptr;
    fn();
}

// Thread code on the process stack, which the kernel never uses and a
// program may: CONTROL.SPSEL with PSP at `top`, then a call through a null
// pointer.
void nullCallOnProcessStack(uint32_t top) {
    asm volatile(
        "msr psp, %0\n\t"
        "mrs r12, control\n\t"
        "orr r12, r12, #2\n\t"
        "msr control, r12\n\t"
        "isb\n\t"
        "movs r0, #0\n\t"
        "blx r0\n\t" ::"r"(top)
        : "r0", "r12", "lr", "memory");
}

uint32_t g_processStack[64];
SemaDesc g_workerDone = {nullptr, nullptr, nullptr, G_OSnoName, nullptr, 0};
OStaskFct g_workerBody;

// Runs fct in the task "worker" and returns when it returns, which a fault
// never lets it do.
void runAsWorker(OStaskFct fct) {
    g_workerBody = fct;
    kt::spawn("worker", 1, [] {
        g_workerBody();
        SEMpost(&g_workerDone);
    });
    SEMwait(&g_workerDone, -1);
}

uint32_t processStackTop() { return reinterpret_cast<uint32_t>(&g_processStack[64]); }

} // namespace

// Every fault but HardFault is disabled at reset and escalates (HFSR FORCED).
KT_FAULT_SCENARIO_ON(kBusErrors, ReadOfAnUnmappedAddressIsAForcedHardFault, "HardFault: task \"worker\"",
                  "CFSR 0x00008200 HFSR 0x40000000 BFAR 0x30000000 EXC_RETURN 0xfffffff9 pc") {
    runAsWorker([] { readAt(kUnmapped); });
}

KT_FAULT_SCENARIO_ON(kBusErrors, ReadOfAnUnmappedAddressIsABusFaultOnceEnabled, "BusFault: task \"worker\"",
                  "CFSR 0x00008200 HFSR 0x00000000 BFAR 0x30000004 EXC_RETURN 0xfffffff9 pc") {
    armv7m::scb().SHCSR |= armv7m::shcsr::kBusFaultEna;
    runAsWorker([] { readAt(kUnmapped + 4); });
}

// A call through a null pointer leaves Thumb state (INVSTATE) with pc 0.
KT_FAULT_SCENARIO(CallThroughANullPointerIsAnInvalidState, "HardFault: task \"worker\"",
                  "CFSR 0x00020000 HFSR 0x40000000 EXC_RETURN 0xfffffff9 pc 0x00000000 lr") {
    runAsWorker(callNull);
}

// QEMU 7.2 does not trap a division by zero (CCR.DIV_0_TRP), so an
// undefined instruction stands for the UsageFaults here.
KT_FAULT_SCENARIO(UndefinedInstructionIsAUsageFaultOnceEnabled, "UsageFault: task \"worker\"",
                  "CFSR 0x00010000 HFSR 0x00000000 EXC_RETURN 0xfffffff9 pc") {
    armv7m::scb().SHCSR |= armv7m::shcsr::kUsgFaultEna;
    runAsWorker([] { asm volatile("udf #0" ::: "memory"); });
}

// In a handler: EXC_RETURN names the handler mode it came from, and the task
// is the one the handler interrupted.
KT_FAULT_SCENARIO(FaultInAHandlerNamesTheInterruptedTask, "HardFault: task \"worker\"",
                  "CFSR 0x00020000 HFSR 0x40000000 EXC_RETURN 0xfffffff1 pc 0x00000000 lr") {
    runAsWorker([] {
        G_OSisrTbl[kIrq + 1] = callNull;
        kt::irq(kIrq);
    });
}

// The frame is read from PSP when EXC_RETURN says so: pc 0 is only there.
KT_FAULT_SCENARIO(FaultOnTheProcessStackIsReadFromIt, "HardFault: task \"worker\"",
                  "CFSR 0x00020000 HFSR 0x40000000 EXC_RETURN 0xfffffffd pc 0x00000000 lr") {
    runAsWorker([] { nullCallOnProcessStack(processStackTop()); });
}

// A broken stack pointer: the processor's stacking fails (STKERR) and leaves
// no frame, and the handler neither reads nor uses that stack.
KT_FAULT_SCENARIO(ProcessStackOutsideRamIsNotRead, "HardFault: task \"worker\"",
                  "CFSR 0x00021000 HFSR 0x40000000 EXC_RETURN 0xfffffffd sp 0x2fffffe0 (outside RAM: no frame read)") {
    runAsWorker([] { nullCallOnProcessStack(kUnmapped); });
}

KT_FAULT_SCENARIO(MainStackOutsideRamIsNotRead, "HardFault: task \"worker\"",
                  "CFSR 0x00021000 HFSR 0x40000000 EXC_RETURN 0xfffffff9 sp 0x2fffffe0 (outside RAM: no frame read)") {
    runAsWorker([] {
        asm volatile(
            "mov sp, %0\n\t"
            "movs r0, #0\n\t"
            "blx r0\n\t" ::"r"(kUnmapped)
            : "r0", "lr", "memory");
    });
}
