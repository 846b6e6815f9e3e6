// Kernel start-up and task creation: the state after OSstart, task names,
// stacks and their measurement, the pools and their halts, task functions
// that return.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"

#include <string.h>

KT_SCENARIO(StateAfterStart) {
    TaskDesc* ae = G_OStaskNow;
    KT_STREQ(ae->Name, "A&E");
    KT_EQ(ae->Blocked, nullptr);
    KT_EQ(ae->Prio, cfg::staticAlloc ? 3 : 0);
    KT_EQ(g_TaskRdy[ae->Prio], ae);
    KT_EQ(ae->StkLast, nullptr);  // the start-up stack is never checked
    KT_EQ(TSKstkChk(ae, 1), -1);
    KT_STREQ(TSKidle->Name, "Idle");
    KT_EQ(TSKidle->Prio, cfg::idleLevel);
    KT_EQ(TSKidle->Blocked, nullptr);
    KT_EQ(g_TaskRdy[cfg::idleLevel], TSKidle);
    KT_EQ(sizeof g_TaskRdy / sizeof g_TaskRdy[0], static_cast<size_t>(cfg::staticAlloc ? 8 : cfg::heapAlloc ? 6 : 12));
    KT_EQ(G_OSmutex->Value, 1);
    KT_EQ(G_OSmtxOK, 1);
    KT_EQ(G_OSstate[1], 1);
    for (OSisrFct slot : G_OSisrTbl)
        if (slot != TIMtick) KT_EQ(slot, OSinvalidISR);
#if OS_NAMED_OBJECTS
    KT_STREQ(G_OSmutex->Name, "OSmtx");
    KT_EQ(g_MutexList, G_OSmutex);
    KT_EQ(g_TaskList, TSKidle);
    KT_EQ(g_TaskList->TaskNext, ae);
    KT_EQ(TSKgetID(nullptr), ae);
    KT_EQ(TSKgetID(""), ae);
    KT_EQ(TSKgetID("A&E"), ae);
    KT_EQ(TSKgetID("Idle"), TSKidle);
    KT_EQ(TSKgetID("nobody"), nullptr);
#endif
}

#if OS_NAMED_OBJECTS
KT_SCENARIO(NamesAndLookup) {
    TaskDesc* older = TSKcreate("twin", 2, 256, [] {}, 0);
    TaskDesc* newer = TSKcreate("twin", 2, 256, [] {}, 0);
    TaskDesc* anon = TSKcreate(nullptr, 2, 256, [] {}, 0);
    KT_EQ(TSKgetID("twin"), newer);
    KT_TRUE(older != newer);
    KT_EQ(anon->Name, G_OSnoName);
    KT_EQ(TSKgetID("..."), nullptr);  // an unnamed task is never found, as an unnamed object is not
    KT_EQ(TSKgetID(G_OSnoName), nullptr);

    char temporary[8];
    strcpy(temporary, "temp");
    TaskDesc* t = TSKcreate(temporary, 2, 256, [] {}, 0);
    strcpy(temporary, "gone");
    // The heap set copies the name, the pools keep the caller's pointer.
    KT_STREQ(t->Name, cfg::heapAlloc ? "temp" : "gone");
}

KT_SCENARIO(CreatedTaskIsDormantUntilResumed) {
    static int runs;
    TaskDesc* t = TSKcreate("lazy", 1, 512, [] { ++runs; }, 0);
    KT_EQ(t->Blocked, &t->Priv);
    KT_EQ(t->Priv.Waiters, t);
    KT_EQ(t->ToutPrev, nullptr);
    KT_EQ(t->TaskArg, nullptr);
    TSKsleep(2);
    KT_EQ(runs, 0);
    TSKresume(t);
    TSKsleep(1);
    KT_EQ(runs, 1);
}
#endif

// A task function that returns leaves the task dormant; a resume runs it
// again from its first statement.
KT_SCENARIO(ReturningTaskFunctionRestartsOnResume) {
    static TaskDesc* t;
    t = kt::spawn("again", 1, [] { kt::trace('s'); });
    TSKsleep(1);
    KT_EQ(t->Blocked, &t->Priv);
    TSKresume(t);
    TSKsleep(1);
    TSKresume(t);
    TSKsleep(1);
    KT_STREQ(kt::traced(), "sss");
}

KT_SCENARIO(NeverRunTaskUsesItsFirstFrame) {
    TaskDesc* t = kt::spawn("idle-one", 1, [] {}, false);
    const int32_t size = static_cast<int32_t>((t->StkLast - t->StkBase) + 1) * 4;
    KT_EQ(TSKstkChk(t, 0), 40);
    KT_EQ(TSKstkChk(t, 1), size - 40);
    KT_EQ(TSKstkChk(t, 0) + TSKstkChk(t, 1), size);
}

// Only the lowest stack word is checked, at every switch away from the task.
KT_HALT_SCENARIO(OverwrittenStackPatternHaltsAtNextSwitch, "stack overwritten: task \"victim\"") {
    kt::spawn("victim", 1, [] {
        *G_OStaskNow->StkBase = 0;
        TSKsleep(1);  // switching away from it halts
    });
    TSKsleep(2);
}

#if OS_ALLOC == OS_ALLOC_HEAP
KT_SCENARIO(HeapStackRoundsDownToEightByteUnits) {
    TaskDesc* t = TSKcreate("odd", 2, 1020, [] {}, 0);
    KT_EQ(TSKstkChk(t, 0) + TSKstkChk(t, 1), 1016);
}
#endif

#if OS_ALLOC == OS_ALLOC_POOLS
KT_SCENARIO(PoolStacksRoundDownAndComeFromTheTop) {
    KT_EQ(g_StackIdxPool, 768);  // "Idle" took the top 1024 bytes
    KT_EQ(TSKidle->StkBase, reinterpret_cast<uint32_t*>(&g_StackPool[768]));
    TaskDesc* t = TSKcreate("odd", 2, 1020, [] {}, 0);
    KT_EQ(TSKstkChk(t, 0) + TSKstkChk(t, 1), 1016);
    KT_EQ(t->StkLast + 1, TSKidle->StkBase);  // directly below the one before
    TaskDesc* rest = TSKcreate("rest", 2, g_StackIdxPool * 8, [] {}, 0);
    KT_EQ(g_StackIdxPool, 0);
    KT_EQ(rest->StkBase, reinterpret_cast<uint32_t*>(&g_StackPool[0]));
    KT_EQ(t->RRmax, 100u);
    KT_EQ(t->StrvPrio, 3);
    KT_EQ(t->StrvRun, 200);
    KT_EQ(t->StrvWait, 500);
    KT_EQ(t->PrioBase, 2);
}

KT_HALT_SCENARIO(StackPoolExhaustionHalts, "stack pool exhausted") {
    TSKcreate("all", 2, g_StackIdxPool * 8, [] {}, 0);
    TSKcreate("more", 2, OS_STACK_MIN, [] {}, 0);
}

KT_SCENARIO(SixTasksBesidesTheStartupTasksFit) {
    for (int i = 0; i < 6; ++i) TSKcreate(nullptr, 2, 64, [] {}, 0);
    KT_EQ(g_TaskIdxPool, 8);
}

KT_HALT_SCENARIO(SeventhTaskBesidesTheStartupTasksHalts, "task pool exhausted") {
    for (int i = 0; i < 7; ++i) TSKcreate(nullptr, 2, 64, [] {}, 0);
}
#endif

#if OS_ALLOC == OS_ALLOC_STATIC
KT_SCENARIO(StaticStartupDescriptors) {
    KT_EQ(G_AdamEve, &G_AdamEve_s_);
    KT_EQ(G_OSstarted, 1);
    KT_EQ(TSKidle, &TSKidle_s_);
    KT_EQ(TSKidle->Priv.Value, 0);
    KT_EQ(TSKstkChk(TSKidle, 0) + TSKstkChk(TSKidle, 1), 1024);
    KT_EQ(G_AdamEve->Priv.Value, 0);
}
#endif
