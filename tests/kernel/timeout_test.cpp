// Time-outs and the tick: the sorted time-out list, expiry in one engine run,
// wrap-around of the tick count.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"

namespace {
SemaDesc g_never;  // nobody posts it
int32_t g_result[4];
int32_t g_woke[4];

template <int I>
void sleeper() {
    g_result[I] = SEMwait(&g_never, 3);
    g_woke[I] = G_OStimCnt;
    kt::trace(static_cast<char>('a' + I));
}
} // namespace

KT_SCENARIO(WaitWithTimeOutOneLastsOneTick) {
    const int32_t start = G_OStimCnt;
    KT_EQ(TSKsleep(1), 1);
    KT_EQ(G_OStimCnt - start, 1);
    KT_EQ(g_TimeOutList, nullptr);
    KT_EQ(g_TimeOutChkBusy, 0);
}

KT_SCENARIO(SleepReturnsOneAfterExactTicks) {
    const int32_t start = G_OStimCnt;
    KT_EQ(TSKsleep(5), 1);
    KT_EQ(G_OStimCnt - start, 5);
}

// Equal expiries: the task that began to wait last expires first; all due
// entries expire in the engine run after the tick.
KT_SCENARIO(EqualExpiriesExpireLatestFirstInOneRun) {
    kt::spawn("a", 1, sleeper<0>);
    kt::spawn("b", 1, sleeper<1>);
    kt::spawn("c", 1, sleeper<2>);
    const int32_t start = G_OStimCnt;
    KT_EQ(TSKsleep(1), 1);  // the three tasks start waiting during this tick
    KT_TRUE(g_TimeOutList != nullptr);
    KT_EQ(g_TimeOutList->Name[0], 'c');
    TSKsleep(5);
    KT_STREQ(kt::traced(), "cba");
    for (int i = 0; i < 3; ++i) {
        KT_EQ(g_result[i], 1);
        KT_EQ(g_woke[i], start + 3);
    }
}

KT_SCENARIO(ZeroAndNegativeTimeOutsNeverTouchTheList) {
    KT_EQ(SEMwait(&g_never, 0), 1);
    KT_EQ(g_TimeOutList, nullptr);
    kt::spawn("forever", 1, [] {
        SEMwait(&g_never, -1);
        kt::trace('!');
    });
    TSKsleep(1);
    KT_TRUE(g_never.Waiters != nullptr);
    KT_EQ(g_never.Waiters->ToutPrev, nullptr);
    KT_EQ(g_TimeOutList, nullptr);
}

// A signal removes the entry even when its expiry tick has been reached but
// the check has not run yet: the waiter gets 0.
KT_SCENARIO(SignalBeforeCheckWins) {
    static SemaDesc s;
    static int32_t got = -1;
    kt::spawn("w", 1, [] { got = SEMwait(&s, 2); });
    TSKsleep(1);                  // "w" waits for two ticks, one of them passes
    G_OStimCnt = G_OStimCnt + 1;  // its expiry tick is reached without a tick: no check posted
    SEMpost(&s);
    TSKsleep(1);
    KT_EQ(got, 0);
    KT_EQ(g_TimeOutList, nullptr);
}

KT_SCENARIO(ExpiryWrapsPastTheLargestCount) {
    G_OStimCnt = INT32_MAX - 2;
    const int32_t start = G_OStimCnt;
    KT_EQ(TSKsleep(5), 1);
    KT_EQ(static_cast<uint32_t>(G_OStimCnt) - static_cast<uint32_t>(start), 5u);
    KT_TRUE(G_OStimCnt < 0);
}

// Entries on both sides of the wrap stay in expiry order.
KT_SCENARIO(ListOrderAcrossTheWrap) {
    G_OStimCnt = INT32_MAX - 1;
    kt::spawn("late", 1, [] {
        SEMwait(&g_never, 6);
        kt::trace('L');
    });
    kt::spawn("early", 1, [] {
        SEMwait(&g_never, 1);
        kt::trace('E');
    });
    TSKsleep(10);
    KT_STREQ(kt::traced(), "EL");
}
