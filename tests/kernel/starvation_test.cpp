// Starvation protection: the queue of ready tasks below their ceiling, the
// head raised one level per wait until it runs, its run budget, the restore
// to its own level at the tail, and the ways a task leaves and rejoins.
//
// Busy tasks raise one tick per loop (SysTick at that instruction) and first
// note what changed since their previous loop: "<tick>:<name><level> " when a
// watched task's level changed, "<tick>><name> " when another task runs. The
// deferred engine run after a tick has already happened when the note is
// written, so a level change is stamped with the tick that caused it. A
// "hog" is a busy task made ineligible for the queue (its ceiling at or below
// its level) and, where it shares a level with a starving task, never rotated.
#include "harness.h"
#include "ktest.h"
#include "trace_story.h"

#include "Velkor.h"
#include "Velkor_internal.h"

#if OS_ANTI_STARVE

namespace {

SemaDesc g_never;  // nobody posts it

struct Watch {
    TaskDesc* task;
    int32_t level;
};
Watch g_watch[2];
TaskDesc* g_lastRunning;

void watch(int i, TaskDesc* t) { g_watch[i] = {t, t->Prio}; }

void note() {
    for (Watch& w : g_watch) {
        if (w.task == nullptr || w.task->Prio == w.level) continue;
        w.level = w.task->Prio;
        kt::traceNum(G_OStimCnt);
        kt::trace(':');
        kt::trace(w.task->Name[0]);
        kt::traceNum(w.level);
        kt::trace(' ');
    }
    if (G_OStaskNow != g_lastRunning) {
        g_lastRunning = G_OStaskNow;
        kt::traceNum(G_OStimCnt);
        kt::trace('>');
        kt::trace(g_lastRunning->Name[0]);
        kt::trace(' ');
    }
}

void busy() {
    for (;;) {
        note();
        kt::tick();
    }
}

void spin() {
    for (;;) kt::tick();
}

// Created dormant so that its fields are set before it first becomes ready.
TaskDesc* make(const char* name, int32_t level, OStaskFct fct = busy) {
    return kt::spawn(name, level, fct, false);
}

TaskDesc* hog(int32_t level, uint32_t slice) {
    TaskDesc* h = make("h", level);
    h->StrvPrio = level;
    h->RRmax = slice;
    return h;
}

} // namespace

// Never running (a busy task at level 2 keeps it out), the head climbs one
// level per wait of 500 ticks: 6, 5, 4, 3, and stays at its ceiling.
KT_SCENARIO(StarveHeadRaisedEveryWaitUpToItsCeilingAndNoHigher) {
    TaskDesc* h = hog(2, 100);
    TaskDesc* t = make("T", 7, [] { kt::trace('!'); });
    TSKresume(t);
    KT_EQ(g_StrvList, t);
    KT_EQ(t->StrvState, STRV_HEAD);
    TSKresume(h);
    watch(0, t);
    TSKsleep(3000);
    KT_STORY("0>h 500:T6 1000:T5 1500:T4 2000:T3 ");
    KT_EQ(t->StrvState, STRV_HEAD);
    KT_EQ(t->StrvOrig, 7);
    KT_EQ(g_StrvHoldCnt, 500);  // reloaded by the raise due at tick 3000
    KT_EQ(g_StrvRunCnt, 200);
}

// Raised past a hog at level 4, the head runs: 200 ticks at level 3, then it
// is put back to level 7 behind "U", "U" becomes the head with its own
// counters and "T" waits at the end of the queue.
KT_SCENARIO(StarveHeadRunsItsBudgetThenReturnsToTheTailOfItsLevel) {
    TaskDesc* t = make("T", 7);
    TaskDesc* u = make("U", 7);
    TSKresume(t);
    TSKresume(u);
    TSKresume(hog(4, 0));
    watch(0, t);
    watch(1, u);
    TSKsleep(2300);
    KT_STORY("0>h 500:T6 1000:T5 1500:T4 2000:T3 2000>T 2200:T7 2200>h ");
    KT_EQ(g_TaskRdy[7], u);
    KT_EQ(u->Next, t);
    KT_EQ(g_StrvList, u);
    KT_EQ(u->StrvState, STRV_HEAD);
    KT_EQ(u->StrvTail, t);
    KT_EQ(t->StrvState, STRV_QUEUED);
    KT_EQ(t->StrvOrig, 7);
    KT_EQ(g_StrvHoldCnt, 400);  // "U" head since tick 2200
    KT_EQ(g_StrvRunCnt, 200);
}

// Budget and hold count of 10 each: the head runs from its first raise on, so
// both run out together at each tenth tick. The tick posts the starvation
// step first and the raise second: the head goes back to 7, leaves, rejoins
// as a new head and is then raised one level above where it was. It has not
// stopped running, and a head that runs has had its turn: it is charged again
// and the cycle repeats up to the ceiling, where the restore lets the hog run.
KT_SCENARIO(StarveBudgetAndHoldRunOutOnTheSameTick) {
    TSKresume(hog(7, 0));  // first in level 7: "T" runs there only when raised
    TaskDesc* t = make("T", 7);
    t->StrvRun = 10;
    t->StrvWait = 10;
    TSKresume(t);
    watch(0, t);
    TSKsleep(65);
    KT_STORY("0>h 10:T6 10>T 20:T5 30:T4 40:T3 50:T7 50>h 60:T6 60>T ");
    KT_EQ(g_StrvList, t);
    KT_EQ(t->StrvState, STRV_RAN);
    KT_EQ(t->StrvOrig, 7);
    KT_EQ(g_StrvRunCnt, 5);
    KT_EQ(g_StrvHoldCnt, 5);
}

// The same tick with "U" queued behind: the restore hands the queue to "U"
// and "T" rejoins at its tail, so the raise the tick posted for "T" as the
// head it saw is dropped: "T" stays at its own level and the hog runs.
KT_SCENARIO(StarveBudgetAndHoldRunOutOnTheSameTickWithAnotherQueued) {
    TSKresume(hog(7, 0));
    TaskDesc* t = make("T", 7);
    TaskDesc* u = make("U", 7);
    t->StrvRun = 10;
    t->StrvWait = 10;
    TSKresume(t);
    TSKresume(u);
    watch(0, t);
    watch(1, u);
    TSKsleep(25);
    KT_STORY("0>h 10:T6 10>T 20:T7 20>h ");
    KT_EQ(g_StrvList, u);
    KT_EQ(u->StrvState, STRV_HEAD);
    KT_EQ(u->StrvTail, t);
    KT_EQ(t->StrvState, STRV_QUEUED);
    KT_EQ(t->Prio, 7);
}

// Alone and never raised, the head keeps its turn once its budget of 5 is
// spent (the count stays 0); the raise due every 20 ticks lasts one tick, and
// the restore makes it a fresh head that is charged as it keeps running.
KT_SCENARIO(StarveLoneHeadKeepsRunningAfterItsBudget) {
    TaskDesc* t = make("T", 7);
    t->StrvRun = 5;
    t->StrvWait = 20;
    TSKresume(t);
    watch(0, t);
    TSKsleep(50);
    KT_STORY("0>T 20:T6 21:T7 41:T6 42:T7 ");
    KT_EQ(t->StrvState, STRV_RAN);
    KT_EQ(g_StrvRunCnt, 0);
}

// With RRmax 0 a head whose budget runs out at its own level leaves without a
// level change (that would rotate it): it keeps running, rejoins behind "U",
// and "U" is the head that gets raised, also while it runs, every 10 ticks.
KT_SCENARIO(StarveZeroSliceHeadHandsOnTheQueueWithoutMoving) {
    TaskDesc* t = make("T", 7);
    t->RRmax = 0;
    t->StrvRun = 5;
    t->StrvWait = 100;
    TaskDesc* u = make("U", 7);
    u->StrvWait = 10;
    TSKresume(t);
    TSKresume(u);
    watch(0, t);
    watch(1, u);
    TSKsleep(30);
    KT_STORY("0>T 15:U6 15>U 25:U5 ");
    KT_EQ(g_StrvList, u);
    KT_EQ(u->StrvState, STRV_RAN);
    KT_EQ(u->StrvTail, t);
    KT_EQ(t->StrvState, STRV_QUEUED);
    KT_EQ(t->Prio, 7);
}

namespace switchIn {
SemaDesc g_wake;
void better() {
    for (;;) {
        SEMwait(&g_wake, -1);
        kt::trace('H');
        kt::ticks(3);
    }
}
void head() {
    kt::ticks(4);
    SEMpost(&g_wake);  // "H" runs ticks 5 to 7
    while (g_StrvList == G_OStaskNow) kt::tick();
    kt::trace('T');
    kt::traceNum(G_OStimCnt);
    SEMwait(&g_never, -1);
}
} // namespace switchIn

// A head is charged for the ticks it runs, not for those a better task runs,
// and once more for the tick in which it is switched back in: a budget of 10
// is 4 ticks, the switch-in at 7, and 5 ticks, so its turn ends at tick 12.
KT_SCENARIO(StarveHeadIsChargedForTheTickItIsSwitchedBackIn) {
    kt::spawn("H", 1, switchIn::better);
    TaskDesc* t = make("T", 7, switchIn::head);
    t->StrvRun = 10;
    t->StrvWait = 1000;
    TSKresume(t);
    TaskDesc* u = kt::spawn("U", 8, spin);  // keeps "T" from being alone on the queue
    KT_EQ(t->StrvTail, u);
    TSKsleep(20);
    KT_STORY("HT12");
    KT_EQ(g_StrvList, u);
}

namespace blocking {
SemaDesc g_sem;
void first() {
    SEMwait(&g_sem, -1);
    kt::trace('w');
    SEMwait(&g_never, -1);
}
void raisedThenWaits() {
    for (int i = 0; i < 12; ++i) kt::tick();  // raised to 6 at the tenth
    kt::trace('T');
    kt::traceNum(G_OStaskNow->Prio);
    SEMwait(&g_sem, -1);
    kt::trace('t');
    SEMwait(&g_never, -1);
}
} // namespace blocking

// A raised head that blocks is put back to level 7 before it is sorted into
// the wait list, so it queues behind a level-7 waiter that came first, and it
// leaves the queue.
KT_SCENARIO(StarveQueuedTaskThatBlocksWaitsAtItsOwnLevel) {
    TaskDesc* w = make("w", 7, blocking::first);
    w->StrvPrio = 7;
    TSKresume(w);
    TaskDesc* t = make("T", 7, blocking::raisedThenWaits);
    t->StrvWait = 10;
    TSKresume(t);
    TSKsleep(30);
    KT_STORY("T6");
    KT_EQ(blocking::g_sem.Waiters, w);
    KT_EQ(w->Next, t);
    KT_EQ(t->Prio, 7);
    KT_EQ(t->StrvState, STRV_OUT);
    KT_EQ(g_StrvList, nullptr);
    SEMpost(&blocking::g_sem);
    SEMpost(&blocking::g_sem);
    TSKsleep(1);
    KT_STORY("T6wt");
}

namespace stale {
SemaDesc g_sem;
bool g_tickPending;
void tickInsideCall(int32_t point) {
    if (point == OS_PROBE_PASS_HEAD && g_tickPending) {
        g_tickPending = false;
        kt::tick();
    }
}
void head() {
    kt::ticks(4);  // one tick left before the next raise
    kt::onProbe(tickInsideCall);
    g_tickPending = true;
    SEMwait(&g_sem, -1);  // that tick arrives inside this call
    kt::onProbe(nullptr);
    kt::trace('t');
    kt::traceNum(G_OStaskNow->Prio);
    SEMwait(&g_never, -1);
}
} // namespace stale

// The raise falls due in a tick that arrives while the head is blocking: the
// call blocks it first (at its own level, off the queue), and the raise
// posted for a head that is now waiting must not change its level, or the
// task would keep a level it never had for good.
KT_SCENARIO(StarveRaisePostedAsTheHeadBlocksIsVoid) {
    TaskDesc* t = make("T", 7, stale::head);
    t->StrvWait = 5;
    TSKresume(t);
    TSKsleep(10);
    KT_EQ(stale::g_sem.Waiters, t);
    KT_EQ(t->StrvState, STRV_OUT);
    KT_EQ(t->Prio, 7);
    SEMpost(&stale::g_sem);
    TSKsleep(1);
    KT_STORY("t7");
    KT_EQ(t->StrvOrig, 7);
}

namespace switchin {
SemaDesc g_sem;
bool g_armed;
void tickAtSwitchIn(int32_t point) {
    if (point != OS_PROBE_SWITCH_IN || !g_armed) return;
    g_armed = false;
    kt::tick();
}
void head() {
    SEMpost(&g_sem);
    SEMwait(&g_never, -1);
}
} // namespace switchin

// The program has put the head's ceiling below its own level, and the raise
// falls due in a tick that comes as the head is first switched in: that tick
// ends the turn, and the head leaves the queue before it goes on running.
KT_SCENARIO(StarveRaiseDueAsTheHeadIsFirstSwitchedInEndsItsTurn) {
    TaskDesc* t = make("T", 7, switchin::head);
    t->StrvWait = 1;  // the next tick's raise is due
    TSKresume(t);
    KT_EQ(g_StrvList, t);
    KT_EQ(t->StrvState, STRV_HEAD);
    t->StrvPrio = 8;
    switchin::g_armed = true;
    kt::onProbe(switchin::tickAtSwitchIn);
    SEMwait(&switchin::g_sem, -1);  // switches to t; its post brings this task back
    kt::onProbe(nullptr);
    KT_EQ(switchin::g_armed, false);
    KT_EQ(t->StrvState, STRV_OUT);
    KT_EQ(g_StrvList, nullptr);
    KT_EQ(t->Prio, 7);
}

struct Eligibility {
    int32_t level;
    int32_t ceiling;
    bool queued;
};

// Only a ready task below its ceiling and above the idle level joins.
KT_SCENARIO(StarveQueueTakesOnlyTasksBelowTheCeilingAndAboveIdle) {
    static constexpr Eligibility cases[] = {
        {OS_LEVELS - 1, 3, false},  // the idle level
        {3, 3, false},              // at the ceiling
        {2, 3, false},              // above it
        {4, 3, true},
        {OS_LEVELS - 2, 3, true},
        {5, 5, false},
        {6, 5, true},
        {OS_LEVELS - 2, OS_LEVELS - 2, false},
    };
    TaskDesc* idleLevel = kt::spawn("i", OS_LEVELS - 1, busy);
    KT_EQ(idleLevel->StrvState, STRV_OUT);
    TaskDesc* t = kt::spawn("t", 8, busy);  // ready, never runs while "A&E" does
    for (const Eligibility& c : cases) {
        t->StrvPrio = c.ceiling;
        TSKsetPrio(t, c.level);
        KT_EQ(t->StrvState != STRV_OUT, c.queued);
        KT_EQ(g_StrvList, c.queued ? t : nullptr);
        if (c.queued) KT_EQ(t->StrvOrig, c.level);
    }
}

// TSKsetPrio on a queued task ends its place: it leaves and rejoins at the
// tail with the new level as its own; the next task becomes the head with its
// own counters. Set above the ceiling it does not rejoin.
KT_SCENARIO(StarveLevelChangeRequeuesAtTheTail) {
    TaskDesc* a = make("a", 7);
    a->StrvWait = 55;
    a->StrvRun = 22;
    TaskDesc* b = make("b", 7);
    b->StrvWait = 77;
    b->StrvRun = 33;
    TSKresume(a);
    TSKresume(b);
    KT_EQ(g_StrvList, a);
    KT_EQ(a->StrvTail, b);
    KT_EQ(b->StrvState, STRV_QUEUED);

    TSKsetPrio(a, 8);
    KT_EQ(g_StrvList, b);
    KT_EQ(b->StrvState, STRV_HEAD);
    KT_EQ(g_StrvHoldCnt, 77);
    KT_EQ(g_StrvRunCnt, 33);
    KT_EQ(b->StrvNext, a);
    KT_EQ(b->StrvTail, a);
    KT_EQ(a->StrvState, STRV_QUEUED);
    KT_EQ(a->StrvOrig, 8);

    TSKsetPrio(b, 2);
    KT_EQ(b->StrvState, STRV_OUT);
    KT_EQ(g_StrvList, a);
    KT_EQ(a->StrvState, STRV_HEAD);
    KT_EQ(a->StrvTail, a);
    KT_EQ(g_StrvHoldCnt, 55);
    KT_EQ(g_StrvRunCnt, 22);
}

// The same to its own level: the head, first of its ready level, goes to
// the tail of both.
KT_SCENARIO(StarveSetPrioToItsOwnLevelRequeuesAtTheTail) {
    TaskDesc* a = make("a", 7);
    TaskDesc* b = make("b", 7);
    b->StrvWait = 77;
    TSKresume(a);
    TSKresume(b);
    KT_EQ(g_TaskRdy[7], a);
    KT_EQ(g_StrvList, a);

    TSKsetPrio(a, 7);
    KT_EQ(g_TaskRdy[7], b);
    KT_EQ(b->Tail, a);
    KT_EQ(g_StrvList, b);
    KT_EQ(b->StrvState, STRV_HEAD);
    KT_EQ(g_StrvHoldCnt, 77);
    KT_EQ(b->StrvTail, a);
    KT_EQ(a->StrvState, STRV_QUEUED);
    KT_EQ(a->StrvOrig, 7);
}

namespace inherit {
SemaDesc g_mtx = {nullptr, nullptr, nullptr, "m", nullptr, 1};
void holder() {
    MTXlock(&g_mtx, -1);
    while (G_OStaskNow->Prio == 7) kt::tick();  // until "A&E" waits for the mutex
    TaskDesc* self = G_OStaskNow;
    kt::trace('P');
    kt::traceNum(self->Prio);
    kt::trace('S');
    kt::traceNum(self->StrvState);
    MTXunlock(&g_mtx);
    SEMwait(&g_never, -1);
}
} // namespace inherit

// An inherited level is a level change: the queued holder leaves (level 0 is
// above its ceiling); back at its own level after the unlock it joins again.
KT_SCENARIO(StarveInheritedLevelTakesTheHolderOffTheQueue) {
    TaskDesc* t = kt::spawn("T", 7, inherit::holder);
    TSKsleep(3);
    KT_EQ(g_StrvList, t);
    KT_EQ(t->StrvState, STRV_RAN);
    MTXlock(&inherit::g_mtx, -1);
    KT_STORY("P0S0");
    KT_EQ(t->Prio, 7);
    KT_EQ(g_StrvList, t);
    KT_EQ(t->StrvState, STRV_HEAD);
    KT_EQ(t->StrvOrig, 7);
    MTXunlock(&inherit::g_mtx);
}

// A ceiling set below the head's own level ends its turn at the next raise:
// no raise, back to level 7 at the tail behind "U", off the queue for good.
KT_SCENARIO(StarveCeilingBelowOwnLevelEndsTheTurnAtTheNextRaise) {
    TaskDesc* t = make("T", 7);
    t->StrvWait = 10;
    TaskDesc* u = make("U", 7);
    u->StrvPrio = 7;
    TSKresume(t);
    TSKresume(u);
    kt::ticks(10);  // "A&E" keeps both from running
    KT_EQ(t->Prio, 6);
    t->StrvPrio = 8;
    kt::ticks(9);
    KT_EQ(t->Prio, 6);
    KT_EQ(t->StrvState, STRV_HEAD);
    kt::tick();
    KT_EQ(t->Prio, 7);
    KT_EQ(t->StrvState, STRV_OUT);
    KT_EQ(g_StrvList, nullptr);
    KT_EQ(g_TaskRdy[7], u);
    KT_EQ(u->Next, t);
    kt::ticks(50);
    KT_EQ(t->Prio, 7);
    KT_EQ(g_StrvList, nullptr);
}

#endif
