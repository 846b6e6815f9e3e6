// Timer services (OS_TIMER_SERVICES): step 1 of the pass.
//
// Entries sit on g_TimSrvList sorted by expiry. The tick posts a check when
// the first is due; the step fires one entry per pass (a call, a store, or a
// request the rest of the pass carries out as if posted) and, while more are
// due, the engine runs the check again before any post.
// Limit: an entry's action runs inside the engine, in the task whose call
// carries the check out.
//
// Private to the engine: one translation unit with Velkor.cpp. It includes
// the parts it uses and compiles alone (tests/kernel/check_engine_parts.sh).

#ifndef VELKOR_ENGINE_TIMERS_H
#define VELKOR_ENGINE_TIMERS_H

#include "Velkor_internal.h"

#include "engine/state.h"

namespace {

#if OS_TIMER_SERVICES
// Marks a TS_ACT_CALL function running: the engine is under way, and the
// checked builds' entry (os::checkCall) halts a service it calls.
#if OS_CHECK_CALLS
bool g_timerCallRuns;
struct TimerCallMark {
    TimerCallMark() { g_timerCallRuns = true; }
    ~TimerCallMark() { g_timerCallRuns = false; }
};
#else
struct TimerCallMark {};
#endif

void timSrvUnlink(TimSrvDesc* e) {
    if (e->TsPrev == nullptr) return;
    if (e == g_TimSrvList) {
        g_TimSrvList = e->TsNext;  // the new first keeps its TsPrev as the listed marker
    } else {
        e->TsPrev->TsNext = e->TsNext;
        if (e->TsNext) e->TsNext->TsPrev = e->TsPrev;
    }
    e->TsPrev = nullptr;
}

// Sorted by expiry; among equal expiries the entry inserted last comes first.
void timSrvInsert(TimSrvDesc* e) {
    e->TsNext = nullptr;
    e->TsPrev = e;
    TimSrvDesc* c = g_TimSrvList;
    if (c == nullptr) {
        g_TimSrvList = e;
        return;
    }
    while (c->TsNext && os::tickDiff(c->TsExpiry, e->TsExpiry) < 0) c = c->TsNext;
    if (os::tickDiff(c->TsExpiry, e->TsExpiry) < 0) {
        c->TsNext = e;
        e->TsPrev = c;
    } else {
        e->TsNext = c;
        if (c == g_TimSrvList) {
            g_TimSrvList = e;
        } else {
            e->TsPrev = c->TsPrev;
            c->TsPrev->TsNext = e;
        }
        c->TsPrev = e;
    }
}

// RQ_TIMSRV: a check, or a start (with RQ_OWNER) or stop of `obj`. Timer
// list: the entry leaves it and, armed again, rejoins by expiry; the first
// due entry fires.
// Keeps: the list sorted by expiry; TsPrev set exactly for its entries.
void stepTimerService(Pass& p) {
    OS_PROBE_STEP(p.rqst);
    const int32_t now = G_OStimCnt;
    TimSrvDesc* e;
    int32_t reload = 0;
    bool fires = false, insert = false, act = true;
    if (p.rqst == RQ_TIMSRV) {  // check
        e = g_TimSrvList;
        if (e && os::tickDiff(now, e->TsExpiry) >= 0) {
            fires = true;
            if (e->TsPeriod >= 1) {
                // Re-arm from the due tick, not from now: the period does not drift.
                reload = e->TsPeriod - os::tickDiff(now, e->TsExpiry);
                if (reload < 1) reload = 1;
                insert = true;
            }
        } else {
            act = false;
        }
        g_TimSrvChkBusy = fires ? 1 : 0;
    } else {  // start (with RQ_OWNER) or stop
        e = static_cast<TimSrvDesc*>(p.obj);
        reload = static_cast<int32_t>(p.arg);
        insert = (p.rqst & RQ_OWNER) != 0;
    }
    if (act) {
        timSrvUnlink(e);
        if (insert) {
            e->TsExpiry = os::tickAdd(now, reload);
            e->TsAction &= ~TS_ONESHOT_SPENT;
            timSrvInsert(e);
        }
    }
    p.rqst = 0;
    if (fires && (e->TsAction & TS_ONESHOT_SPENT) == 0) {
        if (e->TsAction == TS_ACT_CALL) {
            [[maybe_unused]] const TimerCallMark mark;
            e->TsFct(e->TsArg);
        } else if (e->TsAction == TS_ACT_STORE) {
            *static_cast<intptr_t*>(e->TsObj) = e->TsArg;
        } else {  // a request, carried out by the rest of this pass as if posted
            p.rqst = e->TsAction;
            p.arg = e->TsArg;
            p.obj = e->TsObj;
            p.task = static_cast<TaskDesc*>(e->TsObj);
            p.fromPost = true;
        }
        e->TsArg = static_cast<intptr_t>(static_cast<uintptr_t>(e->TsArg) + static_cast<uintptr_t>(e->TsArgInc));
    }
}
#endif

// After a pass that kept nothing, every due timer entry fires in this run,
// before any post.
[[gnu::always_inline]] inline void timerServiceFollows([[maybe_unused]] Pass& p) {
#if OS_TIMER_SERVICES
    if (p.rqst == 0 && g_TimSrvChkBusy) p.rqst = RQ_TIMSRV;
#endif
}

} // namespace

#endif  // VELKOR_ENGINE_TIMERS_H
