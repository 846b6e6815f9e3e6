// The C++ side of the Cortex-M3 port: the handler table, the first frame of a
// task, interrupt masking and the halt. The exception-level code is in
// Velkor_CORTEXM3.S; the checks below tie its offsets to the C++ layouts.
//
// OShalt stops the system with interrupts disabled in an endless loop; the
// reason is in G_OShalt for the debugger, a fault's registers in G_OSfault.
// Test images built with OS_HALT_REPORTS print the halt line (and a fault's
// registers) and end the run instead, with exit code 86 through
// semihosting, so that a halt is observable under QEMU.
#include "Velkor_CORTEXM3.h"

#include "Velkor.h"
#include "Velkor_check.h"

#include <armv7m/core.h>

#include <cstddef>
#include <cstdint>

#ifdef OS_HALT_REPORTS
#include <armv7m/semihost.h>
#endif

extern "C" {
OSisrFct G_OSisrTbl[OS_ISR_SLOTS];
OSfaultInfo G_OSfault;
}

namespace {

// The processor's basic exception frame.
struct ExcFrame {
    uint32_t r0, r1, r2, r3, r12, lr, pc, xpsr;
};

// A task's saved context (see OScontext).
struct CtxFrame {
    uint32_t qword;  // Q word; in a first frame the argument of TSKstart
    uint32_t r4to11[8];
    uint32_t ret;    // where the task continues
};

} // namespace

static_assert(sizeof(G_OSstate) == OS_STATE_BYTES && sizeof(G_OSstate[0]) == 4, "G_OSstate is five words");
static_assert(OS_STATE_ISR == 0 * 4 && OS_STATE_NOPOST == 1 * 4 && OS_STATE_ENGINE == 2 * 4 &&
              OS_STATE_EXIT == 3 * 4 && OS_STATE_LATE == 4 * 4, "word i of G_OSstate is at 4 i");
static_assert(offsetof(TaskDesc, SPsave) == OS_TASK_SPSAVE, "OScontext reaches SPsave at this offset");
static_assert(sizeof(void*) == 4 && sizeof(TaskDesc::SPsave) == 4);
static_assert(offsetof(ExcFrame, r0) == OS_EXC_R0 && offsetof(ExcFrame, lr) == OS_EXC_LR &&
              offsetof(ExcFrame, pc) == OS_EXC_PC && offsetof(ExcFrame, xpsr) == OS_EXC_XPSR);
static_assert(sizeof(ExcFrame) == OS_EXC_FRAME_BYTES);
static_assert(OS_EXC_PC == OS_EXC_LR + 4 && OS_EXC_XPSR == OS_EXC_PC + 4, "the fake frame's tail is copied in one");
static_assert(offsetof(CtxFrame, qword) == OS_CTX_QWORD && offsetof(CtxFrame, ret) == OS_CTX_RETURN);
static_assert(sizeof(CtxFrame) == OS_CTX_FRAME_BYTES && OS_CTX_FRAME_BYTES == 40);
static_assert(OS_CTX_FRAME_BYTES + 8 <= OS_STACK_MIN, "the smallest stack holds the first frame and a checked unit");
static_assert(OS_VECTOR_ISR_SLOTS == OS_ISR_SLOTS, "one handler slot per vector from SysTick on");
static_assert(sizeof(OSisrFct) == 4);
static_assert(OS_HALT_MEMMANAGE_FAULT - OS_HALT_HARD_FAULT == armv7m::exc::kMemManage - armv7m::exc::kHardFault &&
              OS_HALT_BUS_FAULT - OS_HALT_HARD_FAULT == armv7m::exc::kBusFault - armv7m::exc::kHardFault &&
              OS_HALT_USAGE_FAULT - OS_HALT_HARD_FAULT == armv7m::exc::kUsageFault - armv7m::exc::kHardFault,
              "the fault reasons follow the exception numbers");

extern "C" void* OSstack(void* base, int32_t size, OStaskFct arg) {
    if (size == 0) return base;  // "A&E" keeps the start-up stack and has no first frame
    auto* frame = reinterpret_cast<CtxFrame*>(static_cast<char*>(base) + size - OS_CTX_FRAME_BYTES);
    // A non-zero word 0 also starts the task with Q clear when the switch keeps Q.
    frame->qword = reinterpret_cast<uint32_t>(arg);
    frame->ret = reinterpret_cast<uint32_t>(&TSKstart);  // Thumb bit set: the pop goes to pc
    return frame;
}

extern "C" int32_t OSintCtrl(int32_t enable) {
    uint32_t masked;
    asm volatile("mrs %0, primask\n\tcpsid i" : "=r"(masked)::"memory");
    if (enable) asm volatile("cpsie i" ::: "memory");
    return (masked & 1u) ? 0 : 1;
}

extern "C" int32_t OSisrInfo(void) {
    uint32_t masked;
    asm volatile("mrs %0, primask" : "=r"(masked)::"memory");
    return (masked & 1u) ? 0 : 1;
}

extern "C" void OSinvalidISR(void) {}

extern "C" void OSfault(const uint32_t* frame, uint32_t excReturn, uint32_t lr, uint32_t pc) {
    const armv7m::ScbRegs& scb = armv7m::scb();
    const uint32_t cfsr = scb.CFSR;
    G_OSfault.CFSR = cfsr;
    G_OSfault.HFSR = scb.HFSR;
    G_OSfault.MMFAR = (cfsr & armv7m::cfsr::kMmarValid) ? scb.MMFAR : 0;
    G_OSfault.BFAR = (cfsr & armv7m::cfsr::kBfarValid) ? scb.BFAR : 0;
    G_OSfault.ExcReturn = excReturn;
    G_OSfault.Sp = frame;
    G_OSfault.Pc = reinterpret_cast<const void*>(pc);
    G_OSfault.Lr = reinterpret_cast<const void*>(lr);
    const auto exception = static_cast<int32_t>(armv7m::ipsr());
    OSfatal(static_cast<OShaltReason>(OS_HALT_HARD_FAULT + (exception - armv7m::exc::kHardFault)), G_OStaskNow);
}

#ifdef OS_HALT_REPORTS
namespace {

bool isFault(OShaltReason r) { return r >= OS_HALT_HARD_FAULT && r <= OS_HALT_USAGE_FAULT; }

void writeHex(const char* label, uint32_t v) {
    char text[] = " 0x00000000";
    for (int i = 0; i < 8; ++i) text[10 - i] = "0123456789abcdef"[(v >> (4 * i)) & 15u];
    semihost::write0(label);
    semihost::write0(text);
}

// "Velkor: fault: CFSR 0x... HFSR 0x...[ MMFAR 0x...][ BFAR 0x...]
// EXC_RETURN 0x... pc 0x... lr 0x... sp 0x...": the fault addresses where
// valid, pc and lr where the frame was read.
void reportFault() {
    const OSfaultInfo& f = G_OSfault;
    semihost::write0("Velkor: fault:");
    writeHex(" CFSR", f.CFSR);
    writeHex(" HFSR", f.HFSR);
    if (f.CFSR & armv7m::cfsr::kMmarValid) writeHex(" MMFAR", f.MMFAR);
    if (f.CFSR & armv7m::cfsr::kBfarValid) writeHex(" BFAR", f.BFAR);
    writeHex(" EXC_RETURN", f.ExcReturn);
    const bool frameRead = f.Pc != nullptr || f.Lr != nullptr;
    if (frameRead) {
        writeHex(" pc", reinterpret_cast<uint32_t>(f.Pc));
        writeHex(" lr", reinterpret_cast<uint32_t>(f.Lr));
    }
    writeHex(" sp", reinterpret_cast<uint32_t>(f.Sp));
    semihost::write0(frameRead ? "\n" : " (outside RAM: no frame read)\n");
}

} // namespace
#endif

extern "C" void OShalt(void) {
    OSintCtrl(0);
#ifdef OS_HALT_REPORTS
    OShaltReport(semihost::write0);
    if (isFault(G_OShalt.Reason)) reportFault();
    semihost::exit(OS_HALT_REPORTS);
#else
    for (;;) {
    }
#endif
}

#ifdef OS_HALT_REPORTS
// Test images only: the invariant checker's report.
extern "C" void OScheckFailed(const char* what) {
    OSintCtrl(0);
    semihost::write0("Velkor: kernel invariant broken: ");
    semihost::write0(what);
    semihost::write0("\n");
    semihost::exit(OS_CHECK_FAILED_STATUS);
}
#endif
