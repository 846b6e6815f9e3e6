// The context of a task across real exception entry and return and across
// the switch: every register and flag of an interrupted task, the Q flag per
// task with OS_HANDLE_PSR_Q, the first frame of a new task, interrupt masking
// with OSintCtrl, and a deferred engine run that comes back to its task with
// interrupts disabled.
#include "port_regs.h"
#include "port_test.h"

#include "Velkor_CORTEXM3.h"
#include "Velkor_internal.h"
#include "harness.h"
#include "ktest.h"

#include <armv7m/core.h>

extern "C" {
RegBox g_regBox;
}

static_assert(offsetof(RegBox, marker) == BOX_MARKER && offsetof(RegBox, pad) == BOX_PAD &&
              offsetof(RegBox, irq) == BOX_IRQ && offsetof(RegBox, spEntry) == BOX_SP_ENTRY &&
              offsetof(RegBox, r) == BOX_R0 && offsetof(RegBox, lr) == BOX_LR &&
              offsetof(RegBox, apsr) == BOX_APSR && offsetof(RegBox, sp) == BOX_SP && sizeof(RegBox) == BOX_BYTES);

namespace {

constexpr int kIrq = 4;
SemaDesc g_check;
bool g_post;
int g_checkerRuns;
uint32_t g_markerAtWake;
uint32_t g_frameXpsr;
int g_passes;

// The interrupted frame's address, as ISRdispatch keeps it at the top of the
// interrupt stack of the outermost interrupt: {old word 0, frame, -, EXC_RETURN}.
uint32_t* interruptedFrame() {
    const uint32_t top = reinterpret_cast<uint32_t>(StackISR);
    return *reinterpret_cast<uint32_t* const*>(top - 12);
}

void regHandler() {
    g_frameXpsr = interruptedFrame()[7];
    if (g_post) SEMpost(&g_check);
}

void checker() {
    for (;;) {
        SEMwait(&g_check, -1);
        g_markerAtWake = g_regBox.marker;
        ++g_checkerRuns;
        ktClobberRegisters();
    }
}

struct RegCase {
    bool post;     // the handler readies a better task: a switch before the task goes on
    uint32_t pad;  // 0: the processor adds an alignment word to the frame; 4: it does not
};
constexpr RegCase kRegCases[] = {{false, 0}, {false, 4}, {true, 0}, {true, 4}};

} // namespace

KT_SCENARIO(InterruptedTaskKeepsEveryRegisterAndFlag) {
    pt::runAsWorker([] {
        kt::spawn("checker", pt::kHelperLevel, checker);
        pt::install(kIrq, regHandler);
        armv7m::enableIrq(kIrq);  // ktRegisterRun only pends it
        kt::onProbe([](int32_t point) {
            if (point == OS_PROBE_PASS_HEAD) ++g_passes;
        });
        for (const RegCase& c : kRegCases) {
            g_regBox = RegBox{};
            g_regBox.pad = c.pad;
            g_regBox.irq = kIrq;
            g_post = c.post;
            g_markerAtWake = 0xFFFFFFFF;
            g_passes = 0;
            const int runsBefore = g_checkerRuns;

            ktRegisterRun();

            const RegBox& b = g_regBox;
            KT_EQ(b.marker, static_cast<uint32_t>(kIrq));
            KT_EQ(b.r[0], reinterpret_cast<uint32_t>(&g_regBox));
            KT_EQ(b.r[1], static_cast<uint32_t>(NVIC_STIR_ADDR));
            KT_EQ(b.r[2], static_cast<uint32_t>(kIrq));
            for (uint32_t k = 3; k <= 12; ++k) KT_EQ(b.r[k], static_cast<uint32_t>(REG_PATTERN(k)));
            KT_EQ(b.lr, static_cast<uint32_t>(LR_PATTERN));
            KT_EQ(b.apsr & APSR_ALL_FLAGS, static_cast<uint32_t>(APSR_ALL_FLAGS));
            KT_EQ(b.sp, b.spEntry - c.pad);
            KT_EQ((g_frameXpsr >> 9) & 1u, c.pad == 0 ? 1u : 0u);  // both frame alignments occurred
            KT_EQ(OSisrInfo(), 1);
            if (c.post) {
                KT_EQ(g_checkerRuns, runsBefore + 1);
                KT_EQ(g_markerAtWake, 0u);  // it ran before the task's next instruction
            } else {
                KT_EQ(g_checkerRuns, runsBefore);
                KT_EQ(g_passes, 0);  // straight back: no engine run
                KT_EQ(G_OSstate[1], 1);
            }
        }
        kt::onProbe(nullptr);
    });
}

// Task A sets and clears Q around switches to the better task B; each records
// the Q it finds when it runs. With OS_HANDLE_PSR_Q every task sees its own
// (and B begins with Q clear); without it Q is whatever the last task left.
KT_SCENARIO(QFlagIsKeptPerTaskOnlyWithTheOption) {
    static SemaDesc semB;
    static auto note = [](char who) {
        kt::trace(who);
        kt::trace(pt::qFlag() ? '1' : '0');
    };
    pt::runAsWorker([] {
        TaskDesc* b = kt::spawn("b", pt::kHelperLevel, [] {
            note('B');
            pt::setQ(false);
            SEMwait(&semB, -1);
            note('B');
            pt::setQ(true);
            SEMwait(&semB, -1);
        }, false);
        pt::setQ(true);
        TSKresume(b);  // B's first run
        note('A');
        pt::setQ(false);
        SEMpost(&semB);
        note('A');
        pt::setQ(false);
    });
    KT_STREQ(kt::traced(), OS_HANDLE_PSR_Q ? "B0A1B0A0" : "B1A0B0A1");
}

// The first frame sits at the top of the stack: the function in word 0, the
// entry TSKstart in word 9, the fill pattern in between; the first switch
// pops it all, so the task starts right below the top of its stack.
KT_SCENARIO(FirstFrameOfANewTask) {
    static OStaskFct fn = [] {
        const uint32_t sp = armv7m::msp();
        const uint32_t top = reinterpret_cast<uint32_t>(G_OStaskNow->StkLast + 1);
        KT_TRUE(sp < top && top - sp <= 32);
        kt::trace('r');
    };
    pt::runAsWorker([] {
        TaskDesc* t = kt::spawn("fresh", pt::kHelperLevel, fn, false);
        uint32_t* const top = t->StkLast + 1;
        const uint32_t* frame = static_cast<const uint32_t*>(t->SPsave);
        KT_EQ(frame, top - 10);
        KT_EQ(frame[0], reinterpret_cast<uint32_t>(fn));
        KT_EQ(frame[9], reinterpret_cast<uint32_t>(&TSKstart));
        for (int i = 1; i <= 8; ++i) KT_EQ(frame[i], OS_STACK_PATTERN);
        KT_EQ(TSKstkChk(t, 0), 40);
        TSKresume(t);
        KT_STREQ(kt::traced(), "r");
    });
}

KT_SCENARIO(StackOfSizeZeroGetsNoFrame) {
    uint32_t area[12];
    for (uint32_t& w : area) w = OS_STACK_PATTERN;
    KT_EQ(OSstack(area, 0, [] {}), static_cast<void*>(area));
    for (uint32_t w : area) KT_EQ(w, OS_STACK_PATTERN);
    OStaskFct fct = [] {};
    KT_EQ(OSstack(area, sizeof area, fct), static_cast<void*>(area + 2));
    KT_EQ(area[2], reinterpret_cast<uint32_t>(fct));
    KT_EQ(area[11], reinterpret_cast<uint32_t>(&TSKstart));
    KT_EQ(area[1], OS_STACK_PATTERN);
    KT_EQ(area[3], OS_STACK_PATTERN);
}

namespace {
struct MaskCase {
    bool maskedBefore;
    int32_t enable;
    int32_t result;
    bool maskedAfter;
};
constexpr MaskCase kMaskCases[] = {
    {false, 0, 1, true},
    {true, 0, 0, true},
    {true, 1, 0, false},
    {false, 1, 1, false},
};
int g_taken;
} // namespace

KT_SCENARIO(IntCtrlMasksThroughPrimaskAndNests) {
    for (const MaskCase& c : kMaskCases) {
        if (c.maskedBefore)
            asm volatile("cpsid i" ::: "memory");
        else
            asm volatile("cpsie i" ::: "memory");
        KT_EQ(OSintCtrl(c.enable), c.result);
        KT_EQ(armv7m::primask() & 1u, c.maskedAfter ? 1u : 0u);
        KT_EQ(OSisrInfo(), c.maskedAfter ? 0 : 1);
    }
    asm volatile("cpsie i" ::: "memory");

    // Nested sections; an interrupt pended inside is taken when the outer one ends.
    pt::install(kIrq, [] {
        ++g_taken;
        KT_EQ(OSisrInfo(), 1);  // handlers run with interrupts enabled
        const int32_t s = OSintCtrl(0);
        KT_EQ(s, 1);
        OSintCtrl(s);
    });
    const int32_t outer = OSintCtrl(0);
    kt::irq(kIrq);
    const int32_t inner = OSintCtrl(0);
    OSintCtrl(inner);
    KT_EQ(OSisrInfo(), 0);
    KT_EQ(g_taken, 0);
    OSintCtrl(outer);
    KT_EQ(g_taken, 1);
    KT_EQ(OSisrInfo(), 1);
}

// A deferred run switches to a task that disables interrupts and blocks; the
// switch back lands the interrupted task in its engine run with PRIMASK set.
// It must pass the return stub and resume its code (with the processor's
// PRIMASK as that task left it) instead of faulting on the stub's SVC.
KT_SCENARIO(DeferredRunReturnsToItsTaskWithInterruptsDisabled) {
    static SemaDesc sem;
    pt::runAsWorker([] {
        kt::spawn("masker", pt::kHelperLevel, [] {
            SEMwait(&sem, -1);
            kt::trace('m');
            OSintCtrl(0);
            SEMwait(&sem, -1);  // blocks with interrupts disabled
        });
        pt::install(kIrq, [] {
            kt::trace('i');
            SEMpost(&sem);
        });
        kt::irq(kIrq);
        kt::trace('v');
        KT_EQ(OSisrInfo(), 0);
        OSintCtrl(1);
        KT_EQ(OSisrInfo(), 1);
    });
    KT_STREQ(kt::traced(), "imv");
}
