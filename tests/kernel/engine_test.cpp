// The request engine: the pass, the signal and wait steps, the list moves and
// the candidate rule, the post queue and the results.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"

namespace {

SemaDesc g_sem;
SemaDesc* const g_s = &g_sem;
using kt::spawn;

} // namespace

KT_SCENARIO(ScheduleWithNothingPendingReturnsZero) {
    TaskDesc* self = G_OStaskNow;
    KT_EQ(OSschedule(), 0);
    KT_EQ(G_OStaskNow, self);
}

struct SemCase {
    int32_t value;
    int32_t request;
    int32_t tout;
    int32_t result;
    int32_t after;
};

// SEMwait and SEMwaitBin without blocking.
KT_SCENARIO(SemaphoreTakeTable) {
    static constexpr SemCase cases[] = {
        {5, RQ_WAIT, 0, 0, 4},
        {5, RQ_WAIT | RQ_RESET, 0, 0, 0},
        {1, RQ_WAIT | RQ_RESET, -1, 0, 0},
        {0, RQ_WAIT, 0, 1, 0},
        {0, RQ_WAIT | RQ_RESET, 0, 1, 0},
    };
    for (const SemCase& c : cases) {
        g_sem.Value = c.value;
        G_OStaskNow->EvtAND = 0x55;
        KT_EQ(Velkor(c.request, g_s, c.tout), c.result);
        KT_EQ(g_sem.Value, c.after);
        KT_EQ(G_OStaskNow->EvtAND, 0u);  // a wait that does not block clears EvtAND
    }
}

KT_SCENARIO(PostSaturatesAtMaximum) {
    g_sem.Value = INT32_MAX;
    KT_EQ(SEMpost(g_s), 0);
    KT_EQ(g_sem.Value, INT32_MAX);
    g_sem.Value = 0;
    SEMpost(g_s);
    KT_EQ(g_sem.Value, 1);
}

namespace readiness {
void sameLevel() { kt::trace('s'); }
void better() { kt::trace('b'); }
} // namespace readiness

// A task made ready at the running level does not preempt; one at a better
// level runs before the engine call that readied it returns.
KT_SCENARIO(ReadyAtSameLevelDoesNotPreempt) {
    TaskDesc* self = G_OStaskNow;
    spawn("same", self->Prio, readiness::sameLevel);
    kt::trace('1');
    KT_STREQ(kt::traced(), "1");
    KT_EQ(G_OStaskNow, self);
    TSKsleep(1);  // lets it run
    KT_STREQ(kt::traced(), "1s");
}

KT_SCENARIO(ReadyAtBetterLevelRunsAtOnce) {
    // "A&E" runs at level 0 in heap and pools, 3 in static: make room above it.
    spawn("low", 2, [] {
        kt::trace('L');
        spawn("hi", 1, readiness::better);
        kt::trace('l');
    });
    TSKsleep(1);  // "low" runs while "A&E" sleeps
    KT_STREQ(kt::traced(), "Lbl");
}

namespace waiters {
void waiter() {
    const char* name = G_OStaskNow->Name;
    SEMwait(g_s, -1);
    kt::trace(name[0]);
}
} // namespace waiters

// Wait-list order: better level first, arrival order within one level.
KT_SCENARIO(WaitListOrderByLevelThenArrival) {
    g_sem.Value = 0;
    spawn("a", 3, waiters::waiter);
    spawn("b", 3, waiters::waiter);
    spawn("c", 2, waiters::waiter);  // later, but better
    spawn("d", 3, waiters::waiter);
    TSKsleep(1);  // all four block
    KT_EQ(g_sem.Waiters->Name[0], 'c');
    for (int i = 0; i < 4; ++i) SEMpost(g_s);
    TSKsleep(1);
    KT_STREQ(kt::traced(), "cabd");
}

#if OS_SET_PRIORITY
namespace ownlevel {
// The ready list of a level, by the first letter of each name (at most seven
// tasks), checking its links on the way.
struct ReadyList {
    char names[8] = {};
    bool linked = true;
};
ReadyList readyList(int32_t level) {
    ReadyList r;
    const TaskDesc* first = g_TaskRdy[level];
    const TaskDesc* prev = nullptr;
    int n = 0;
    for (const TaskDesc* t = first; t && n < 7; prev = t, t = t->Next) {
        r.names[n++] = t->Name[0];
        if (prev && t->Prev != prev) r.linked = false;
    }
    if (first && first->Tail != prev) r.linked = false;
    return r;
}
} // namespace ownlevel

// TSKsetPrio to a task's own level moves a ready task to the tail of its
// level, wherever it stood, with its slice count and its base level reset as
// for any level change.
KT_SCENARIO(SetPrioToItsOwnLevelMovesAReadyTaskToTheTail) {
    TaskDesc* x = spawn("x", 4, [] {}, false);
    TaskDesc* y = spawn("y", 4, [] {}, false);
    TaskDesc* z = spawn("z", 4, [] {}, false);
    TSKresume(x);  // all ready, none runs: "A&E" is better
    TSKresume(y);
    TSKresume(z);
    struct Case {
        TaskDesc* target;
        const char* after;
    };
    const Case cases[] = {
        {y, "xzy"},  // from the middle
        {x, "zyx"},  // the first
        {x, "zyx"},  // the last
        {z, "yxz"},
    };
    for (const Case& c : cases) {
#if OS_TIME_SLICE
        c.target->RRcnt = 5;
#endif
#if OS_INHERITANCE
        c.target->PrioBase = 6;  // as after a starvation raise, which leaves the base
#endif
        KT_EQ(TSKsetPrio(c.target, 4), 0);
        const ownlevel::ReadyList r = ownlevel::readyList(4);
        KT_STREQ(r.names, c.after);
        KT_EQ(r.linked, true);
        KT_EQ(c.target->Prio, 4);
#if OS_TIME_SLICE
        KT_EQ(c.target->RRcnt, 0u);
#endif
#if OS_INHERITANCE
        KT_EQ(c.target->PrioBase, 4);
#endif
    }
}

// The running task set to its own level gives way to the next task of it.
KT_SCENARIO(SetPrioOfTheRunningTaskToItsOwnLevelYields) {
    TaskDesc* self = G_OStaskNow;
    spawn("p", self->Prio, [] { kt::trace('p'); });
    KT_STREQ(kt::traced(), "");
    KT_EQ(TSKsetPrio(self, self->Prio), 0);
    KT_STREQ(kt::traced(), "p");
    KT_EQ(G_OStaskNow, self);
}
#endif
