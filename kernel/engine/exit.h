// The exit stage and the switch.
//
// After the passes: charge the slice and rotate (starve.h), publish the
// post read index, switch in a starvation head, switch to the candidate,
// carry out a deferred suspension, then leave(): the last look at the posts
// and the late-post test, which hand the call back to the engine when an
// interrupt posted meanwhile. A task switched away returns from OScontext
// here and finishes its own call.
//
// Limit: a post that comes after leave()'s last look is left to the
// dispatcher's deferred run.
//
// Private to the engine: one translation unit with Velkor.cpp. It includes
// the parts it uses and compiles alone (tests/kernel/check_engine_parts.sh).

#ifndef VELKOR_ENGINE_EXIT_H
#define VELKOR_ENGINE_EXIT_H

#include "Velkor_internal.h"

#include "engine/state.h"
#include "engine/postqueue.h"
#include "engine/starve.h"

namespace {

[[gnu::always_inline]] inline void switchTo(Pass& p) {
    OS_PROBE_STEP(p.rqst);
    // Both fields are read together (one load pair); the stack itself only
    // when there is stack information (a shape kept for the figures).
    const TaskDesc* const self = p.self;
    const uint32_t* const base = self->StkBase;
    if (self->StkLast && *base != OS_STACK_PATTERN) halt(OS_HALT_STACK_OVERWRITTEN, self);
    OScontext(p.cand);
    p.postRd = g_PostQueueRd;  // other tasks' calls may have taken posts meanwhile
}

// A suspension requested while the task was not parked is carried out here,
// by the task itself; its call later returns what it would have returned.
[[gnu::always_inline]] inline void deferredSuspension(Pass& p) {
    TaskDesc* r = p.self;
    if (r->SuspRqst != 1 || r->EvtAND != 0 || r->MtxOwned != nullptr || !OSisrInfo()) return;
    OS_PROBE_STEP(p.rqst);
    r->SuspRqst = 0;
    r->TimedOut += p.result;
    p.result = 0;
    r->Priv.Value = 0;
    p.rqst = RQ_WAIT;
    p.obj = &r->Priv;
    p.task = r;
    p.arg = -1;
    p.fromPost = false;
}


// The end of the exit stage, from the last look at the posts: false when a
// post is to be carried out first or came late. `timeOutSeen`: the call
// inserted no time-out. A task's TimedOut is set only by a time-out its own
// call inserted (or by its own deferred suspension, which adds the result
// so far) and is taken here, so such a call finds it 0 throughout.
[[gnu::always_inline]] inline bool leave(Pass& p, bool timeOutSeen = false) {
    OS_PROBE_STEP(p.rqst);
    TaskDesc* const self = p.self;
    G_OSstate[OS_STATE_LATE_WORD] = 0;
    G_OSstate[OS_STATE_EXIT_WORD] = 1;
    if (p.rqst != 0 || postPending(p)) {
        p.cand = self;
        return false;
    }
    OS_PROBE(OS_PROBE_EXIT_STAGE);
    if (!timeOutSeen) {
        p.result += self->TimedOut;
        self->TimedOut = 0;
    }
    G_OSstate[OS_STATE_ENGINE_WORD] = 0;
    G_OSstate[OS_STATE_EXIT_WORD] = 0;
    OS_PROBE(OS_PROBE_FINAL_EXIT);
    if (G_OSstate[OS_STATE_LATE_WORD]) {  // an interrupt posted during the exit stage
        G_OSstate[OS_STATE_ENGINE_WORD] = 1;
        p.cand = self;
        return false;
    }
    OS_CHECK_KERNEL();
    return true;
}

// The exit stage after the passes: false when the engine must go on (a
// rotation, a deferred suspension or a post to carry out, or a late post).
// `timeOutSeen` as for leave().
[[gnu::always_inline]] inline bool exitStage(Pass& p, bool timeOutSeen = false) {
    OS_PROBE_STEP(p.rqst);
    TaskDesc* const self = p.self;
#if OS_TIME_SLICE
    if (roundRobinCheck(p)) return false;
#endif
    g_PostQueueRd = p.postRd;
#if OS_ANTI_STARVE
    // The task switched to is switched in; so is a head that rejoined the
    // queue while running, which is never switched to: else it would be
    // raised turn after turn and never charged for running.
    starveSwitchIn(p.cand, self);
#endif
    if (p.cand != self) switchTo(p);
    deferredSuspension(p);
    return leave(p, timeOutSeen);
}

} // namespace

#endif  // VELKOR_ENGINE_EXIT_H
