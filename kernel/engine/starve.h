// Round robin and starvation protection: the task's slice, the starvation
// queue and its step.
//
// Round robin (OS_TIME_SLICE) charges the running task one count per tick it
// was seen running, in the exit stage, and rotates it behind its level once
// its slice is used up. Starvation protection (OS_ANTI_STARVE) keeps a queue
// of the ready tasks whose level is worse than their ceiling (StrvPrio); the
// tick raises the head level by level for a turn and the engine restores
// it. Both are absent, with their fields, from the sets that leave them out.
// Limit: a task is charged only for ticks in which it was seen running.
//
// Private to the engine: one translation unit with Velkor.cpp. It includes
// the parts it uses and compiles alone (tests/kernel/check_engine_parts.sh).

#ifndef VELKOR_ENGINE_STARVE_H
#define VELKOR_ENGINE_STARVE_H

#include "Velkor_internal.h"

#include "engine/state.h"

namespace {

// A level change of a task on the starvation queue ends its turn there.
inline void starveLevelChanged([[maybe_unused]] TaskDesc* t, [[maybe_unused]] int32_t level) {
#if OS_ANTI_STARVE
    if (t->StrvState != STRV_OUT) {
        t->StrvState = STRV_LEAVE;
        t->StrvOrig = level;
    }
#endif
}

#if OS_ANTI_STARVE
inline bool starveEligible(const TaskDesc* t) {
    return t->Blocked == nullptr && t->Prio > t->StrvPrio && t->Prio < cfg::idleLevel;
}

inline void becomeHead(TaskDesc* h) {
    g_StrvHoldCnt = h->StrvWait;
    g_StrvRunCnt = h->StrvRun;
    h->StrvState = STRV_HEAD;
}

void starveLeave(TaskDesc* t) {
    t->StrvState = STRV_OUT;
    if (t == g_StrvList) {
        TaskDesc* h = t->StrvNext;
        g_StrvList = h;
        if (h) {
            h->StrvTail = t->StrvTail;
            if (h->StrvState == STRV_QUEUED) becomeHead(h);
        }
    } else {
        t->StrvPrev->StrvNext = t->StrvNext;
        if (t->StrvNext)
            t->StrvNext->StrvPrev = t->StrvPrev;
        else
            g_StrvList->StrvTail = t->StrvPrev;
    }
}

void starveJoin(TaskDesc* t) {
    t->StrvOrig = t->Prio;
    t->StrvNext = nullptr;
    TaskDesc* h = g_StrvList;
    if (h == nullptr) {
        g_StrvList = t;
        h = t;
        becomeHead(t);
    } else {
        t->StrvPrev = h->StrvTail;
        h->StrvTail->StrvNext = t;
        t->StrvState = STRV_QUEUED;
    }
    h->StrvTail = t;
}

// The queue after a list move of t, for any t but a ready one whose turn is
// to be restored: a blocked or leaving task leaves, an eligible one joins.
// Most tasks are out of the queue: for them only the join test remains.
void starveAfterMove(TaskDesc* t) {
    if (t->StrvState != STRV_OUT && (t->Blocked || t->StrvState == STRV_LEAVE)) starveLeave(t);
    if (t->StrvState == STRV_OUT && starveEligible(t)) starveJoin(t);
}

// RQ_STARVE. Starvation queue: a blocked or leaving task leaves it, an
// eligible one joins; a turn to end first has its level restored (RQ_PRIO,
// with RQ_STARVE kept for the pass after).
// Keeps: a task is on the queue exactly when its StrvState is not STRV_OUT.
void stepStarve(Pass& p) {
    OS_PROBE_STEP(p.rqst);
    TaskDesc* t = p.task;
    p.rqst &= ~RQ_STARVE;
    if (t->StrvState == STRV_RESTORE && t->Blocked == nullptr) {
        if (p.rqst == 0) {  // back to its own level, at the tail; the next step lets it leave
            t->StrvState = STRV_LEAVE;
            p.rqst = RQ_PRIO;
            p.arg = t->StrvOrig;
        }
        p.rqst |= RQ_STARVE;
        return;
    }
    starveAfterMove(t);
}
#endif

#if OS_TIME_SLICE
// A task is charged one count for every tick in which it was seen running.
inline void countSlice(TaskDesc* r) {
    const uint32_t used = r->RRcnt;
    r->RRcnt = used + 1;
    if (used >= r->RRmax) r->RRcnt = r->RRmax;
}

// The task has used up its slice; RRmax 0 (never rotated) wraps to the
// largest count, which no RRcnt exceeds.
inline bool sliceUsedUp(const TaskDesc* r) { return r->RRcnt > r->RRmax - 1u; }

[[gnu::always_inline]] inline bool roundRobinCheck(Pass& p) {
    TaskDesc* r = p.self;
    if (r->Blocked) return false;
    // TIMtick counts the same fields for the tick it brings: read, compare and
    // count with interrupts masked, or a tick in between charges the task
    // twice. Two equal readings unmasked already say there is nothing to
    // count: a tick between them would have moved RRtick on. The rotation
    // test reads OSisrInfo itself (a shape kept for the figures).
    if (G_OStimCnt != r->RRtick) {
        const os::IntState masking = os::intMask();
        const int32_t now = G_OStimCnt;
        if (now != r->RRtick) {
            r->RRtick = now;
            countSlice(r);
        }
        os::intRestore(masking);
    }
    if (sliceUsedUp(r) && r->Next && OSisrInfo()) {
        p.rqst = RQ_TO_READY;
        p.task = r;
        return true;
    }
    return false;
}
#endif

#if OS_ANTI_STARVE
// A head that runs on (k is the calling task) has been charged by the tick.
// Most tasks are neither a head nor one that ran: one range test for them
// (a shape kept for the figures).
[[gnu::always_inline]] inline void starveSwitchIn(TaskDesc* k, const TaskDesc* self) {
    const int32_t state = k->StrvState;
    static_assert(STRV_RAN == STRV_HEAD + 1, "the range test takes the head and ran states together");
    if (__builtin_expect(static_cast<uint32_t>(state - STRV_HEAD) > STRV_RAN - STRV_HEAD, 1)) return;
    if (state == STRV_HEAD) {
        OS_PROBE(OS_PROBE_SWITCH_IN);
        // A tick may end the turn of a head that never ran (a raise due with
        // its ceiling below its own level): tested again and stored masked, or
        // "ran" would overwrite "restore" and the step posted for it find nothing.
        const os::IntState masking = os::intMask();
        if (k->StrvState == STRV_HEAD) {
            g_StrvTick = G_OStimCnt;
            k->StrvState = STRV_RAN;
        }
        os::intRestore(masking);
        return;
    }
    const int32_t now = G_OStimCnt;
    if (k != self && g_StrvTick != now) {
        g_StrvTick = now;
        g_StrvRunCnt = g_StrvRunCnt - 1;
    }
}
#endif

} // namespace

#endif  // VELKOR_ENGINE_STARVE_H
