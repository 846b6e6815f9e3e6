// Timer services: the sorted entry list, start, restart and stop requests,
// one-shot and periodic entries (re-armed on their own grid, late checks not
// made up in a burst), the call, store and request actions, and every due
// entry firing in the engine run after the tick.
//
// Entries are plain TimSrvDesc records built here; start and stop go through
// the engine exactly as a management layer would send them. Ticks are raised
// by "A&E" (level 3 in this option set) unless a scenario says otherwise; a
// check is made late by a long interrupt handler during which SysTick, being
// more urgent, keeps counting.
#include "harness.h"
#include "ktest.h"
#include "trace_story.h"

#include "Velkor.h"
#include "Velkor_internal.h"

#if OS_TIMER_SERVICES

namespace {

int32_t g_base;  // tick count at the start of a scenario's story

// Ticks from g_base to t, across a wrap of the count.
int32_t since(int32_t t) { return static_cast<int32_t>(static_cast<uint32_t>(t) - static_cast<uint32_t>(g_base)); }

void start(TimSrvDesc& e, int32_t delay) { Velkor(RQ_TIMSRV | RQ_OWNER, &e, delay); }
void stop(TimSrvDesc& e) { Velkor(RQ_TIMSRV | RQ_RESET, &e, 0); }

// TS_ACT_CALL target: "<argument as a letter><tick> ".
void record(intptr_t arg) {
    kt::trace(static_cast<char>(arg));
    kt::traceNum(since(G_OStimCnt));
    kt::trace(' ');
}

TimSrvDesc callEntry(char name, int32_t period) {
    TimSrvDesc e{};
    e.TsFct = record;
    e.TsArg = name;
    e.TsAction = TS_ACT_CALL;
    e.TsPeriod = period;
    return e;
}

// A handler that runs across `g_lateTicks` ticks: the check posted at the
// first of them runs only when it returns.
constexpr int kSlowIrq = 1;
int g_lateTicks;
void slowHandler() {
    for (int i = 0; i < g_lateTicks; ++i) kt::tick();
}
void tickThroughHandler(int n) {
    g_lateTicks = n;
    kt::irq(kSlowIrq);
}

} // namespace

// Period 10: checked 3 ticks late it fires at 13 and next at 20; checked 12
// ticks late (due 30, checked 42) it fires once, again at the next tick, then
// every 10 from there.
KT_SCENARIO(TimerPeriodicEntryKeepsItsGridAndSkipsMissedPeriods) {
    G_OSisrTbl[kSlowIrq + 1] = slowHandler;
    kt::irqPriority(kSlowIrq, 0x40);  // SysTick (0) preempts it
    g_base = G_OStimCnt;
    TimSrvDesc e = callEntry('p', 10);
    start(e, 10);
    kt::ticks(9);
    tickThroughHandler(4);  // ticks 10 to 13
    KT_EQ(since(e.TsExpiry), 20);
    kt::ticks(7);            // 20
    kt::ticks(9);            // 29
    tickThroughHandler(13);  // ticks 30 to 42
    KT_EQ(since(e.TsExpiry), 43);
    kt::ticks(11);  // 43, 53
    KT_STORY("p13 p20 p42 p43 p53 ");
    KT_EQ(since(e.TsExpiry), 63);
    KT_EQ(g_TimSrvChkBusy, 0);
    stop(e);
}

// The tick count wraps between firings: the grid does not notice, and the
// check that follows a firing in the same run does not take an entry due
// after the wrap for one already due.
KT_SCENARIO(TimerEntriesAcrossTheTickCountWrap) {
    G_OStimCnt = INT32_MAX - 3;
    g_base = G_OStimCnt;
    TimSrvDesc e = callEntry('w', 5), x = callEntry('x', 0), y = callEntry('y', 0);
    start(e, 5);
    start(x, 2);  // before the wrap
    start(y, 7);
    kt::ticks(15);
    KT_STORY("x2 w5 y7 w10 w15 ");
    stop(e);
}

// A one-shot fires once and leaves the list; a start arms it again. A listed
// one-shot whose bit 15 is set expires without firing and leaves all the
// same; the next start clears the bit.
KT_SCENARIO(TimerOneShotFiresOnceAndLeavesTheList) {
    g_base = G_OStimCnt;
    TimSrvDesc e = callEntry('o', 0);
    e.TsArgInc = 1;
    start(e, 5);
    kt::ticks(20);
    KT_EQ(g_TimSrvList, nullptr);
    KT_EQ(e.TsPrev, nullptr);
    start(e, 3);
    kt::ticks(10);
    KT_STORY("o5 p23 ");  // the argument steps by 1 at each firing

    start(e, 2);
    e.TsAction |= TS_ONESHOT_SPENT;
    kt::ticks(5);
    KT_EQ(g_TimSrvList, nullptr);
    KT_EQ(e.TsArg, 'q');
    start(e, 1);  // a start clears the bit
    kt::tick();
    KT_STORY("o5 p23 q36 ");
}

// Restart moves a listed entry to its new place; stopping an entry that is
// not listed changes nothing; stopping a listed one, at the head or between
// two others, takes it out and it never fires. A period of 0 or less is a
// one-shot.
KT_SCENARIO(TimerStartRestartsAndStopRemoves) {
    g_base = G_OStimCnt;
    TimSrvDesc a = callEntry('a', 0), b = callEntry('b', 0), c = callEntry('c', 0), d = callEntry('d', -5);
    start(a, 10);
    start(b, 8);
    KT_EQ(g_TimSrvList, &b);
    kt::ticks(4);
    start(a, 2);  // now due at 6, in front of "b"
    KT_EQ(g_TimSrvList, &a);
    KT_EQ(a.TsNext, &b);
    KT_EQ(b.TsNext, nullptr);
    stop(c);  // never started
    KT_EQ(c.TsPrev, nullptr);
    KT_EQ(g_TimSrvList, &a);
    KT_EQ(a.TsNext, &b);
    kt::ticks(6);  // 10: "a" fired at 6 only, "b" at 8
    KT_STORY("a6 b8 ");

    start(b, 3);  // 13
    start(c, 4);  // 14
    // Other bits sent with a start or a stop are dropped: were this wait or
    // these list moves carried out, they would act on the entry as a task.
    Velkor(RQ_TIMSRV | RQ_OWNER | RQ_WAIT, &d, 5);  // 15
    stop(c);                                       // between two others
    KT_EQ(b.TsNext, &d);
    KT_EQ(d.TsPrev, &b);
    stop(c);  // now unlisted
    Velkor(RQ_TIMSRV | RQ_SIGNAL | RQ_TO_READY, &b, 0);  // stops the head
    KT_EQ(g_TimSrvList, &d);
    kt::ticks(10);
    KT_STORY("a6 b8 d15 ");
    KT_EQ(g_TimSrvList, nullptr);
}

// TS_ACT_STORE writes the argument, which steps by TsArgInc: 0, 1, 2.
KT_SCENARIO(TimerStoreEntryWritesSuccessiveValues) {
    intptr_t word = -1;
    TimSrvDesc e{};
    e.TsObj = &word;
    e.TsAction = TS_ACT_STORE;
    e.TsPeriod = 2;
    e.TsArgInc = 1;
    start(e, 2);
    kt::tick();
    KT_EQ(word, -1);
    for (intptr_t expect = 0; expect < 3; ++expect) {
        kt::ticks(2);
        KT_EQ(word, expect);
    }
    KT_EQ(e.TsArg, 3);
}

namespace action {
SemaDesc g_sem;
SemaDesc g_spare;  // the request of a call that is under way when a tick arrives
bool g_tickPending;
void tickInsideCall(int32_t point) {
    if (point == OS_PROBE_PASS_HEAD && g_tickPending) {
        g_tickPending = false;
        kt::tick();
    }
}
void waiter() {
    for (;;) {
        SEMwait(&g_sem, -1);
        kt::traceNum(since(G_OStimCnt));
        kt::trace(' ');
    }
}
} // namespace action

// A request action is carried out as if an interrupt had posted it: a
// SEMpost wakes a better task; a mailbox put takes TsArg as the message (not
// the running task's MbxMsg) and is dropped, not waited, when the box is full,
// also when the entry fires inside a task's own engine call.
KT_SCENARIO(TimerRequestActionRunsAsAPostedRequest) {
    g_base = G_OStimCnt;
    kt::spawn("w", 2, action::waiter);
    TimSrvDesc post{};
    post.TsObj = &action::g_sem;
    post.TsAction = RQ_SIGNAL;
    post.TsPeriod = 5;
    start(post, 5);
    kt::ticks(15);
    KT_STORY("5 10 15 ");
    stop(post);

    intptr_t ring[3];
    MboxDesc box{};
    box.Sema.Name = G_OSnoName;
    box.MbxBuf = ring;
    box.MbxSize = 2;
    box.MbxRd = 0;
    box.MbxWr = 2;
    TimSrvDesc put{};
    put.TsObj = &box;
    put.TsArg = 100;
    put.TsArgInc = 1;
    put.TsAction = RQ_MBX_PUT;
    put.TsPeriod = 1;
    G_OStaskNow->MbxMsg = 999;
    start(put, 1);
    kt::tick();  // fired in the deferred run after the tick: 100 stored
    // A tick during this task's own engine call: that call fires the entry
    // after its own request, still as a posted request.
    kt::onProbe(action::tickInsideCall);
    for (int i = 0; i < 2; ++i) {
        action::g_tickPending = true;
        SEMpost(&action::g_spare);  // 101 stored, then 102 dropped
    }
    kt::onProbe(nullptr);
    KT_EQ(action::g_spare.Value, 2);
    stop(put);
    KT_EQ(put.TsArg, 103);
    intptr_t msg = 0;
    KT_EQ(MBXget(&box, &msg, 0), 0);
    KT_EQ(msg, 100);
    KT_EQ(MBXget(&box, &msg, 0), 0);
    KT_EQ(msg, 101);
    KT_EQ(MBXget(&box, &msg, 0), 1);
    KT_EQ(box.Sema.Waiters, nullptr);
}

namespace oneRun {
bool g_threadModeInEngine = true;
void inEngine(intptr_t arg) {
    if (G_OSstate[0] != 0 || G_OSstate[2] == 0) g_threadModeInEngine = false;
    record(arg);
}
void runEnds(int32_t point) {
    if (point == OS_PROBE_FINAL_EXIT) kt::trace('|');
}
} // namespace oneRun

// Three entries due at tick 5 fire in the one engine run after that tick,
// the last started first; the call runs in thread mode inside the engine.
KT_SCENARIO(TimerEntriesDueAtOneTickFireInOneEngineRun) {
    g_base = G_OStimCnt;
    TimSrvDesc e[4] = {callEntry('a', 0), callEntry('b', 0), callEntry('c', 0), callEntry('d', 0)};
    for (TimSrvDesc& x : e) x.TsFct = oneRun::inEngine;
    for (int i = 0; i < 3; ++i) start(e[i], 5);
    start(e[3], 6);
    kt::onProbe(oneRun::runEnds);
    kt::ticks(8);
    kt::onProbe(nullptr);
    KT_STORY("c5 b5 a5 |d6 |");
    KT_TRUE(oneRun::g_threadModeInEngine);
    KT_EQ(g_TimSrvList, nullptr);
    KT_EQ(g_TimSrvChkBusy, 0);
}

#endif
