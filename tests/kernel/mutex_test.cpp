// Mutex ownership, recursion, priority change and priority inheritance.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"

namespace {

// Levels that exist in every option set (heap has five: 0 to 4).
constexpr int32_t kHolderLevel = cfg::idleLevel - 1 < 5 ? cfg::idleLevel - 1 : 5;
constexpr int32_t kWaiterLevel = 2;

SemaDesc g_m{nullptr, nullptr, nullptr, nullptr, nullptr, 1};
SemaDesc g_m2{nullptr, nullptr, nullptr, nullptr, nullptr, 1};
SemaDesc g_go;
TaskDesc* g_holder;
volatile bool g_done;
int32_t g_seen[4];

} // namespace

KT_SCENARIO(RecursiveLockNeedsAsManyUnlocks) {
    TaskDesc* self = G_OStaskNow;
    for (int i = 0; i < 3; ++i) KT_EQ(MTXlock(&g_m, 0), 0);
    KT_EQ(g_m.Value, -2);
    KT_EQ(g_m.Owner, self);
    KT_EQ(self->MtxOwned, &g_m);
    KT_EQ(g_m.MtxNext, nullptr);  // on the chain once
    MTXunlock(&g_m);
    MTXunlock(&g_m);
    KT_EQ(g_m.Value, 0);
    KT_EQ(g_m.Owner, self);
    MTXunlock(&g_m);
    KT_EQ(g_m.Value, 1);
    KT_EQ(g_m.Owner, nullptr);
    KT_EQ(self->MtxOwned, nullptr);
}

KT_SCENARIO(LockHeldByAnotherFailsWithZeroTimeOut) {
    g_holder = kt::spawn("holder", 1, [] {
        MTXlock(&g_m, -1);
        SEMwait(&g_go, -1);
    });
    TSKsleep(1);
    KT_EQ(g_m.Owner, g_holder);
    KT_EQ(MTXlock(&g_m, 0), 1);
    KT_EQ(G_OStaskNow->MtxOwned, nullptr);
}

// A mutex joins its holder's chain at the head; an unlock unlinks it from
// anywhere in the chain.
KT_SCENARIO(HeldMutexesFormAChainNewestFirst) {
    TaskDesc* self = G_OStaskNow;
    MTXlock(&g_m, 0);
    MTXlock(&g_m2, 0);
    KT_EQ(self->MtxOwned, &g_m2);
    KT_EQ(g_m2.MtxNext, &g_m);
    MTXunlock(&g_m);
    KT_EQ(self->MtxOwned, &g_m2);
    KT_EQ(g_m2.MtxNext, nullptr);
    MTXunlock(&g_m2);
    KT_EQ(self->MtxOwned, nullptr);
}

// Holder at a low level, a better task blocks on the mutex: with inheritance
// the holder runs at the waiter's level until it unlocks, then returns to
// its own, and the waiter becomes the holder.
KT_SCENARIO(WaiterLendsItsLevelUntilUnlock) {
    g_holder = kt::spawn("holder", kHolderLevel, [] {
        MTXlock(&g_m, -1);
        SEMwait(&g_go, -1);
        g_seen[0] = G_OStaskNow->Prio;
        MTXunlock(&g_m);
        g_seen[1] = G_OStaskNow->Prio;
    });
    TSKsleep(1);
    static TaskDesc* waiter;
    waiter = kt::spawn("waiter", kWaiterLevel, [] {
        g_seen[2] = MTXlock(&g_m, -1);
        g_seen[3] = g_m.Owner == waiter;
        TSKsleep(-1);  // parks holding it: a return would halt
    });
    TSKsleep(1);
    KT_EQ(g_holder->Prio, cfg::inheritance ? kWaiterLevel : kHolderLevel);
    SEMpost(&g_go);
    TSKsleep(2);
    KT_EQ(g_seen[0], cfg::inheritance ? kWaiterLevel : kHolderLevel);
    KT_EQ(g_seen[1], kHolderLevel);
    KT_EQ(g_seen[2], 0);
    KT_EQ(g_seen[3], 1);
    KT_EQ(g_holder->Prio, kHolderLevel);
}

// The waiter's time-out expires first: it gets 1, and the ready holder
// returns to its own level at that moment.
KT_SCENARIO(ExpiredLockWaitRestoresReadyHolder) {
    static int32_t raisedTo;
    g_holder = kt::spawn("holder", kHolderLevel, [] {
        MTXlock(&g_m, -1);
        raisedTo = G_OStaskNow->Prio;
        while (!g_done) {
            if (G_OStaskNow->Prio < raisedTo) raisedTo = G_OStaskNow->Prio;
            kt::tick();  // busy: time passes while it runs
        }
        MTXunlock(&g_m);
    });
    TSKsleep(1);
    kt::spawn("waiter", kWaiterLevel, [] {
        g_seen[0] = MTXlock(&g_m, 10);
        g_seen[1] = g_holder->Prio;
        g_done = true;
    });
    TSKsleep(30);
    KT_EQ(g_seen[0], 1);
    KT_EQ(g_seen[1], kHolderLevel);
    KT_EQ(raisedTo, cfg::inheritance ? kWaiterLevel : kHolderLevel);
    KT_EQ(g_m.Owner, nullptr);
}

#if OS_INHERITANCE
// A holder of two mutexes with waiters at 2 and 4 drops to 4, not to its
// base, when it unlocks the first.
KT_SCENARIO(HolderOfTwoDropsToTheRemainingWaitersLevel) {
    g_holder = kt::spawn("holder", 6, [] {
        MTXlock(&g_m, -1);
        MTXlock(&g_m2, -1);
        SEMwait(&g_go, -1);
        g_seen[0] = G_OStaskNow->Prio;
        MTXunlock(&g_m);
        g_seen[1] = G_OStaskNow->Prio;
        MTXunlock(&g_m2);
        g_seen[2] = G_OStaskNow->Prio;
    });
    TSKsleep(1);
    kt::spawn("w2", 2, [] {
        MTXlock(&g_m, -1);
        TSKsleep(-1);
    });
    kt::spawn("w4", 4, [] {
        MTXlock(&g_m2, -1);
        TSKsleep(-1);
    });
    TSKsleep(1);
    SEMpost(&g_go);
    TSKsleep(2);
    KT_EQ(g_seen[0], 2);
    KT_EQ(g_seen[1], 4);
    KT_EQ(g_seen[2], 6);
}

// No chain of inheritance: a task blocked on a mutex whose holder is itself
// blocked on a second mutex raises only the first holder.
KT_SCENARIO(InheritanceDoesNotChain) {
    static TaskDesc* outer;
    outer = kt::spawn("outer", 8, [] { MTXlock(&g_m2, -1); SEMwait(&g_go, -1); });
    TSKsleep(1);
    g_holder = kt::spawn("inner", 6, [] {
        MTXlock(&g_m, -1);
        MTXlock(&g_m2, -1);  // blocks: "outer" holds it
    });
    TSKsleep(1);
    KT_EQ(outer->Prio, 6);  // raised by "inner"
    kt::spawn("top", 2, [] { MTXlock(&g_m, -1); });
    TSKsleep(1);
    KT_EQ(g_holder->Prio, 2);
    KT_EQ(outer->Prio, 6);
}

// Lowering the base of a ready holder while a better task waits for its
// mutex: the holder keeps the waiter's level.
KT_SCENARIO(SetPrioOnRaisedHolderKeepsWaitersLevel) {
    g_holder = kt::spawn("holder", 5, [] {
        MTXlock(&g_m, -1);
        while (!g_done) kt::tick();
    });
    TSKsleep(1);
    kt::spawn("waiter", 2, [] { MTXlock(&g_m, -1); });
    TSKsleep(1);
    KT_EQ(g_holder->Prio, 2);
    TSKsetPrio(g_holder, 7);
    KT_EQ(g_holder->PrioBase, 7);
    KT_EQ(g_holder->Prio, 2);
    g_done = true;
}
#endif

#if OS_SET_PRIORITY
namespace {
void blockOnGo() { SEMwait(&g_go, -1); }
} // namespace

// A blocked task is re-sorted in its wait list; a ready task goes to the
// tail of its (new or same) level.
KT_SCENARIO(SetPrioResortsWaitersAndRequeuesReadyTasks) {
    TaskDesc* a = kt::spawn("a", 4, blockOnGo);
    TaskDesc* b = kt::spawn("b", 4, blockOnGo);
    TaskDesc* c = kt::spawn("c", 5, blockOnGo);
    TSKsleep(1);
    KT_EQ(g_go.Waiters, a);
    TSKsetPrio(c, 1);
    KT_EQ(g_go.Waiters, c);
    KT_EQ(c->Next, a);
    KT_EQ(a->Next, b);
    KT_EQ(c->Prio, 1);

    TaskDesc* x = kt::spawn("x", 4, [] {}, false);
    TaskDesc* y = kt::spawn("y", 4, [] {}, false);
    TSKresume(x);  // both ready, neither runs: "A&E" is better
    TSKresume(y);
    KT_EQ(g_TaskRdy[4], x);
    TSKsetPrio(x, 4);
    KT_EQ(g_TaskRdy[4], y);
    KT_EQ(g_TaskRdy[4]->Tail, x);
}
#endif
