// Exception entry and exit through ISRdispatch on the core itself: which slot
// of G_OSisrTbl serves which exception, the interrupt stack and its nesting,
// word 0 of G_OSstate, and interrupts that arrive over the SVCall handler or
// a fault handler, which must leave their posts to a later engine run.
#include "port_test.h"

#include "Velkor_CORTEXM3.h"
#include "harness.h"
#include "ktest.h"

#include <armv7m/core.h>

namespace {

struct Seen {
    uint32_t ipsr;
    uint32_t sp;
    int32_t word0;
    int count;
};
Seen g_seen;
Seen g_inner;

void record(Seen& s) {
    s.ipsr = armv7m::ipsr();
    s.sp = armv7m::msp();
    s.word0 = G_OSstate[0];
    ++s.count;
}

void recordOuter() { record(g_seen); }

} // namespace

// Device interrupt n is served by slot n+1; every slot but that one holds
// OSinvalidISR, so a wrong slot leaves the count at 0.
KT_SCENARIO(DeviceInterruptIsServedFromSlotNPlusOne) {
    static constexpr int kIrqs[] = {0, 1, 6, 17, 31};
    for (int n : kIrqs) {
        g_seen = {};
        pt::install(n, recordOuter);
        kt::irq(n);
        pt::install(n, OSinvalidISR);
        KT_EQ(g_seen.count, 1);
        KT_EQ(g_seen.ipsr, static_cast<uint32_t>(16 + n));
        KT_TRUE(pt::onInterruptStack(g_seen.sp));
        KT_TRUE(g_seen.word0 != 0);
    }
    KT_EQ(G_OSstate[0], 0);
    KT_EQ(G_OSstate[1], 1);  // nothing was posted
}

KT_SCENARIO(SysTickIsServedFromSlotZero) {
    g_seen = {};
    G_OSisrTbl[0] = recordOuter;
    kt::tick();
    G_OSisrTbl[0] = TIMtick;
    KT_EQ(g_seen.count, 1);
    KT_EQ(g_seen.ipsr, 15u);
    KT_TRUE(pt::onInterruptStack(g_seen.sp));
}

// The outermost interrupt moves to the top of the interrupt stack; a nested
// one stays on it, below the outer handler, and word 0 stays set throughout.
KT_SCENARIO(NestedInterruptStaysOnTheInterruptStack) {
    constexpr int kOuter = 2;
    constexpr int kInner = 3;
    g_seen = {};
    g_inner = {};
    kt::irqPriority(kOuter, 0x80);
    kt::irqPriority(kInner, 0x40);
    pt::install(kInner, [] { record(g_inner); });
    pt::install(kOuter, [] {
        record(g_seen);
        kt::irq(kInner);  // better priority: taken here
        KT_EQ(G_OSstate[0] != 0, true);
    });
    const uint32_t threadSp = armv7m::msp();
    kt::irq(kOuter);
    KT_EQ(armv7m::msp(), threadSp);
    KT_EQ(g_seen.ipsr, 18u);
    KT_EQ(g_inner.ipsr, 19u);
    KT_TRUE(pt::onInterruptStack(g_seen.sp));
    KT_TRUE(pt::onInterruptStack(g_inner.sp));
    KT_TRUE(g_inner.sp < g_seen.sp);
    KT_TRUE(reinterpret_cast<uint32_t>(StackISR) - g_seen.sp < 64);  // the outer one starts at the top
    KT_TRUE(g_inner.word0 != 0);
    KT_EQ(G_OSstate[0], 0);
}

// A handler's own stack use lands on the interrupt stack: the interrupted
// task's stack only takes the exception frame.
KT_SCENARIO(HandlerStackStaysOffTheTaskStack) {
    pt::runAsWorker([] {
        constexpr int kIrq = 5;
        pt::install(kIrq, [] {
            volatile uint32_t deep[192];  // 768 bytes
            for (uint32_t i = 0; i < 192; ++i) deep[i] = i;
            g_seen.count += static_cast<int>(deep[191]);
        });
        const int32_t before = TSKstkChk(G_OStaskNow, 0);
        kt::irq(kIrq);
        const int32_t after = TSKstkChk(G_OStaskNow, 0);
        KT_EQ(g_seen.count, 191);
        KT_TRUE(after - before <= 36);  // at most one frame with its alignment word
    });
}

// ---- interrupts over the SVCall handler and over a fault handler ----
namespace {

constexpr int kPostIrq = 9;
SemaDesc g_wake;
int g_svcCalls;
uint32_t g_svcIpsr;

void wakeWaiter() {
    kt::trace('i');
    SEMpost(&g_wake);
}

void startWaiter() {
    kt::spawn("waiter", pt::kHelperLevel, [] {
        for (;;) {
            SEMwait(&g_wake, -1);
            kt::trace('w');
        }
    });
    pt::install(kPostIrq, wakeWaiter);
    kt::irqPriority(kPostIrq, 0x40);  // preempts the handlers below, which are at 0x80
}

} // namespace

extern "C" void SVC_Handler(void) {
    ++g_svcCalls;
    g_svcIpsr = armv7m::ipsr();
    kt::trace('S');
    kt::irq(kPostIrq);  // nested over SVCall: the post must wait
    kt::trace('s');
}

extern "C" __attribute__((used)) void ktUsageFaultBody(uint32_t* frame) {
    kt::trace('F');
    kt::irq(kPostIrq);
    kt::trace('f');
    armv7m::scb().CFSR = armv7m::cfsr::kUndefInstr;  // write one to clear
    frame[6] += 2;  // past the 16-bit UDF
}

extern "C" __attribute__((naked)) void UsageFault_Handler(void) {
    asm volatile(
        "mov r0, sp\n\t"
        "b ktUsageFaultBody\n\t");
}

// An SVC other than 0 reaches SVC_Handler; an interrupt nested in it posts,
// returns into handler mode and starts no engine run, and neither does the
// SVC's return: the post waits for the next kernel call.
KT_SCENARIO(InterruptOverSvcHandlerNeverStartsTheEngine) {
    pt::runAsWorker([] {
        startWaiter();
        armv7m::setSystemPriority(armv7m::exc::kSVCall, 0x80);
        asm volatile("svc #1" ::: "memory");
        kt::trace('t');
        KT_EQ(g_svcCalls, 1);
        KT_EQ(g_svcIpsr, 11u);
        KT_EQ(G_OSstate[1], 0);  // the post is still pending
        OSschedule();
        kt::trace('k');
    });
    KT_STREQ(kt::traced(), "Sistwk");
}

KT_SCENARIO(InterruptOverFaultHandlerNeverStartsTheEngine) {
    pt::runAsWorker([] {
        startWaiter();
        armv7m::setSystemPriority(armv7m::exc::kUsageFault, 0x80);
        armv7m::scb().SHCSR |= armv7m::shcsr::kUsgFaultEna;
        asm volatile("udf #0" ::: "memory");
        kt::trace('t');
        KT_EQ(G_OSstate[1], 0);
        OSschedule();
        kt::trace('k');
    });
    KT_STREQ(kt::traced(), "Fiftwk");
}
