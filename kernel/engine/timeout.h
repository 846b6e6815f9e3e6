// The time-out list: check, removal and insertion (steps 3 and 4).
//
// g_TimeOutList holds the tasks waiting with a time-out, sorted by expiry;
// ToutPrev is set exactly for the tasks on it (the first keeps a pointer to
// itself). The tick posts a check when the first is due; a task's TimedOut
// is 1 from insertion until a signal removes it, so a wait that expired
// returns 1.
//
// Limit: expiry is seen at a tick: a wait of n ticks ends at the n-th tick
// after the call, n - 1 to n tick periods later; one expiry per pass.
//
// Private to the engine: one translation unit with Velkor.cpp. It includes
// the parts it uses and compiles alone (tests/kernel/check_engine_parts.sh).

#ifndef VELKOR_ENGINE_TIMEOUT_H
#define VELKOR_ENGINE_TIMEOUT_H

#include "Velkor_internal.h"

#include "engine/state.h"
#include "engine/lists.h"

namespace {

// RQ_TOUT_CHECK. Lists: none here; the first due task goes on to its removal.
// One check expires the first due entry; RQ_TOUT_CHECK survives the pass, so
// one engine run expires every due entry, earliest first.
// Keeps: g_TimeOutChkBusy is non-zero while a check is queued or still to
// run again, so the tick queues at most one.
void stepTimeOutCheck(Pass& p) {
    OS_PROBE_STEP(p.rqst);
    p.rqst = 0;
    TaskDesc* first = g_TimeOutList;
    if (first && os::tickDiff(G_OStimCnt, first->ToutExpiry) >= 0) {
        p.task = first;
        p.rqst = RQ_TOUT_REMOVE | RQ_TOUT_CHECK;
    }
    g_TimeOutChkBusy = p.rqst;
}

// RQ_TOUT_REMOVE (by a signal with kRemovedBySignal, else an expiry). Time-out list:
// the task leaves it; a blocked task goes on to leave its wait list
// (RQ_TO_READY), a mutex waiter's holder to the owner step.
// Keeps: ToutPrev is set exactly for the tasks on the list.
void stepTimeOutRemove(Pass& p) {
    OS_PROBE_STEP(p.rqst);
    TaskDesc* t = p.task;
    if (t->ToutPrev) {
        unlinkTimeOut(t);
        if (p.rqst & kRemovedBySignal)
            t->TimedOut = 0;
        else
            t->EvtAND = 0;    // expired: an event wait ends unsatisfied
        if (SemaDesc* o = t->Blocked) {
            p.obj = o;
            p.rqst |= RQ_TO_READY;
            if (o->Owner) {
                p.rqst |= RQ_OWNER;
                if (t->TimedOut == 1) p.rqst |= kActOnHolder;  // expired: its holder's level is due again
            }
        }
    }
    p.rqst &= ~(RQ_TOUT_REMOVE | RQ_TOUT_INSERT | kRemovedBySignal);
}

// RQ_TOUT_INSERT. Time-out list: the task joins it by expiry.
// Keeps: the list sorted by expiry; ToutPrev set exactly for its tasks.
// Sorted by expiry; among equal expiries the task inserted last comes first.
void stepTimeOutInsert(Pass& p) {
    OS_PROBE_STEP(p.rqst);
    TaskDesc* t = p.task;
    t->ToutExpiry = os::tickAdd(G_OStimCnt, static_cast<int32_t>(p.arg));
    t->TimedOut = 1;
    t->ToutNext = nullptr;
    t->ToutPrev = t;
    TaskDesc* c = g_TimeOutList;
    if (c == nullptr) {
        g_TimeOutList = t;
    } else {
        while (c->ToutNext && os::tickDiff(c->ToutExpiry, t->ToutExpiry) < 0) c = c->ToutNext;
        if (os::tickDiff(c->ToutExpiry, t->ToutExpiry) < 0) {
            c->ToutNext = t;
            t->ToutPrev = c;
        } else {
            t->ToutNext = c;
            if (c == g_TimeOutList) {
                g_TimeOutList = t;
            } else {
                t->ToutPrev = c->ToutPrev;
                c->ToutPrev->ToutNext = t;
            }
            c->ToutPrev = t;
        }
    }
    p.rqst &= ~(RQ_TOUT_INSERT | kRemovedBySignal);
}

} // namespace

#endif  // VELKOR_ENGINE_TIMEOUT_H
