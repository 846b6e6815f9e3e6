// The kernel tick. TIMtick is the SysTick handler (slot 0 of G_OSisrTbl); it
// runs in interrupt context, so every request it makes is posted. It reads
// the first time-out entry and the round-robin and starvation counters
// without the engine: each read is one word and descriptors never go away, so
// the worst case is a check that finds nothing due or one posted a tick late.

#include "Velkor_internal.h"

namespace {

void postTimeOutCheck(int32_t now) {
    TaskDesc* first = g_TimeOutList;
    if (first && g_TimeOutChkBusy == 0 && os::tickDiff(now, first->ToutExpiry) >= 0) {
        g_TimeOutChkBusy = 1;  // at most one check is ever queued
        Velkor(RQ_TOUT_CHECK, nullptr, 0);
    }
}

#if OS_TIMER_SERVICES
void postTimerCheck(int32_t now) {
    TimSrvDesc* first = g_TimSrvList;
    if (first && g_TimSrvChkBusy == 0 && os::tickDiff(now, first->TsExpiry) >= 0) {
        g_TimSrvChkBusy = 1;
        Velkor(RQ_TIMSRV, nullptr, 0);
    }
}
#endif

#if OS_TIME_SLICE
void countRoundRobin(int32_t now) {
    TaskDesc* r = G_OStaskNow;
    r->RRtick = now;
    if (r->RRmax == 0) return;
    const uint32_t used = r->RRcnt;
    r->RRcnt = used + 1;
    if (used >= r->RRmax) {
        r->RRcnt = r->RRmax;
        if (r->Next) Velkor(0, nullptr, 0);  // slice used up: the engine rotates at its exit
    }
}
#endif

#if OS_ANTI_STARVE
void countStarvation(int32_t now) {
    TaskDesc* h = g_StrvList;
    if (h == nullptr) return;
    const int32_t state = h->StrvState;
    if (state != STRV_RAN && state != STRV_HEAD) return;
    if (state == STRV_RAN) {
        int32_t run = g_StrvRunCnt;
        if (h == G_OStaskNow) {
            g_StrvTick = now;
            g_StrvRunCnt = --run;
        }
        if (run < 1) {
            if (h->StrvNext == nullptr && h->Prio == h->StrvOrig) {
                g_StrvRunCnt = 0;  // alone and never raised: keeps its turn
            } else {
                h->StrvState = (h->RRmax == 0 && h->Prio == h->StrvOrig) ? STRV_LEAVE : STRV_RESTORE;
                Velkor(RQ_STARVE, h, 0);
            }
        }
    }
    const int32_t hold = g_StrvHoldCnt - 1;
    g_StrvHoldCnt = hold;
    if (hold >= 1) return;
    g_StrvHoldCnt = h->StrvWait;
    if (h->StrvPrio < h->Prio) Velkor(RQ_PRIO, h, h->Prio - 1);
    if (h->StrvOrig < h->StrvPrio) {  // the ceiling lies below its own level: the turn ends
        h->StrvState = STRV_RESTORE;
        Velkor(RQ_STARVE, h, 0);
    }
}
#endif

} // namespace

extern "C" void TIMtick(void) {
    const int32_t now = os::tickAdd(G_OStimCnt, 1);
    G_OStimCnt = now;
    postTimeOutCheck(now);
#if OS_TIMER_SERVICES
    postTimerCheck(now);
#endif
#if OS_TIME_SLICE
    countRoundRobin(now);
#endif
#if OS_ANTI_STARVE
    countStarvation(now);
#endif
    TIMcallBack();
}
