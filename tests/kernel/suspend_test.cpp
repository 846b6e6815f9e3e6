// Resume and suspend, including the suspension a task carries out itself on
// its way out of the engine.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"

namespace {
SemaDesc g_s;
SemaDesc g_m{nullptr, nullptr, nullptr, nullptr, nullptr, 1};
TaskDesc* g_t;
int32_t g_result = -1;
} // namespace

KT_SCENARIO(SuspendingItselfParksBeforeTheCallReturns) {
    g_t = kt::spawn("self", 1, [] {
        kt::trace('a');
        g_result = TSKsuspend(G_OStaskNow);
        kt::trace('b');
    });
    TSKsleep(1);
    KT_STREQ(kt::traced(), "a");
    KT_EQ(g_t->Blocked, &g_t->Priv);
    TSKresume(g_t);
    TSKsleep(1);
    KT_STREQ(kt::traced(), "ab");
    KT_EQ(g_result, 0);
}

// A blocked task stays blocked when suspended; once posted it finishes its
// call, parks, and after a resume its wait returns 0.
KT_SCENARIO(SuspendedWaiterFinishesItsCallThenParks) {
    g_t = kt::spawn("w", 1, [] {
        g_result = SEMwait(&g_s, -1);
        kt::trace('r');
    });
    TSKsleep(1);
    TSKsuspend(g_t);
    KT_EQ(g_t->Blocked, &g_s);
    KT_EQ(g_t->SuspRqst, 1);
    SEMpost(&g_s);
    TSKsleep(1);
    KT_STREQ(kt::traced(), "");
    KT_EQ(g_t->Blocked, &g_t->Priv);
    KT_EQ(g_s.Value, 0);  // the post was taken before the task parked
    TSKresume(g_t);
    TSKsleep(1);
    KT_STREQ(kt::traced(), "r");
    KT_EQ(g_result, 0);
}

// A call that would return 1 returns 1 after the suspension that interrupted it.
KT_SCENARIO(ResultSurvivesASuspension) {
    g_t = kt::spawn("w", 1, [] { g_result = SEMwait(&g_s, 3); });
    TSKsleep(1);
    TSKsuspend(g_t);
    TSKsleep(5);  // its wait expires, then it parks
    KT_EQ(g_result, -1);
    TSKresume(g_t);
    TSKsleep(1);
    KT_EQ(g_result, 1);
}

KT_SCENARIO(ResumeBeforeTheTargetRunsCancelsTheSuspension) {
    g_t = kt::spawn("w", 1, [] {
        SEMwait(&g_s, -1);
        kt::trace('r');
    });
    TSKsleep(1);
    TSKsuspend(g_t);
    TSKresume(g_t);
    KT_EQ(g_t->SuspRqst, 0);
    SEMpost(&g_s);
    TSKsleep(1);
    KT_STREQ(kt::traced(), "r");
}

KT_SCENARIO(ResumeDoesNotShortenASleep) {
    static int32_t woke;
    g_t = kt::spawn("sleeper", 1, [] {
        TSKsleep(5);
        woke = G_OStimCnt;
    });
    const int32_t start = G_OStimCnt;
    TSKsleep(1);
    TSKresume(g_t);
    TSKsleep(8);
    KT_EQ(woke - start, 5);
}

// A suspension of a task that holds a mutex waits until it holds none.
KT_SCENARIO(SuspensionWaitsForTheLastMutex) {
    g_t = kt::spawn("holder", 1, [] {
        MTXlock(&g_m, -1);
        SEMwait(&g_s, -1);
        kt::trace('u');
        MTXunlock(&g_m);
        kt::trace('x');
    });
    TSKsleep(1);
    TSKsuspend(g_t);
    SEMpost(&g_s);
    TSKsleep(1);
    KT_STREQ(kt::traced(), "u");  // ran on while holding, parked at the unlock
    KT_EQ(g_m.Owner, nullptr);
    TSKresume(g_t);
    TSKsleep(1);
    KT_STREQ(kt::traced(), "ux");
}
