// The invariant checker itself: a list or chain broken between two kernel
// calls stops the run at the end of the next one.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"

namespace {
SemaDesc g_mutex{nullptr, nullptr, nullptr, G_OSnoName, nullptr, 1};
}

KT_BROKEN_SCENARIO(CheckerStopsAtAReadyListWithAWrongTail) {
    g_TaskRdy[cfg::idleLevel]->Tail = G_OStaskNow;
    OSschedule();
}

KT_BROKEN_SCENARIO(CheckerStopsAtAHeldMutexMissingFromItsOwnersChain) {
    MTXlock(&g_mutex, 0);
    kt::spawn("waiter", 1, [] { MTXlock(&g_mutex, -1); });
    TSKsleep(1);
    G_OStaskNow->MtxOwned = nullptr;
    OSschedule();
}
