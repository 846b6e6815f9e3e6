// The task steps: resume and suspension, event set, the level prelude and the
// list move with its level change.
//
// A task that waits for nothing but a resume parks on its own Priv semaphore
// ("dormant"). An event wait also waits on Priv; EvtAND/EvtOR say what
// satisfies it. The list move is the one step that moves a task between a
// ready list and a wait list; a level change (TSKsetPrio, inheritance, a
// starvation raise) is made in between.
// Limit: a suspension of a task that is not parked is carried out by that
// task at its next engine exit (exit.h). In the static set a task can also
// end for good (stepEnd), wherever it is.
//
// Private to the engine: one translation unit with Velkor.cpp. It includes
// the parts it uses and compiles alone (tests/kernel/check_engine_parts.sh).

#ifndef VELKOR_ENGINE_TASK_H
#define VELKOR_ENGINE_TASK_H

#include "Velkor_internal.h"

#include "engine/state.h"
#include "engine/starve.h"
#include "engine/lists.h"

namespace {

// Satisfied when every bit of EvtAND is pending or any bit of EvtOR is.
inline bool eventTest(const TaskDesc* t) {
    return (t->EvtAND & ~t->EvtPend) == 0 || (t->EvtPend & t->EvtOR) != 0;
}

inline void eventConsume(TaskDesc* t) {
    t->EvtRcv = t->EvtPend;
    t->EvtPend = 0;
    t->EvtAND = 0;
}

inline bool dormant(const TaskDesc* t) {
    return t->Blocked == &t->Priv && t->Priv.Waiters == t && t->EvtAND == 0 && t->ToutPrev == nullptr;
}

#if OS_ALLOC == OS_ALLOC_STATIC
static_assert(os::kEndTaskRequest == (RQ_RESUME | kEnd));

// RQ_RESUME with kEnd: the task ends. Lists: it leaves the time-out list
// here, and goes on to the list move (RQ_TO_WAIT), out of its ready or wait
// list onto g_EndedTasks. No step signals that object, so the task is never
// resumed into the call it was in: what it waited for is left to the others.
// Keeps: nothing ends holding a mutex (its waiters would wait for ever) and
// "Idle" never ends (the lowest level would be empty): both are refused
// with 1, as is a task that has ended already; nothing changes then.
// Out of line, taking the task and returning the word: inlined, GCC copies
// the list move into this rare path, whose word it foresees; handed the
// Pass, the Pass's fields stay in memory in every pass (a shape kept for
// the text: docs/cortex-m3-port.md, "Engine shapes").
[[gnu::noinline]] int32_t endRequest(TaskDesc* t) {
    if (t->MtxOwned != nullptr || t == TSKidle || os::ended(t)) return 0;
    if (t->ToutPrev) unlinkTimeOut(t);
    t->TimedOut = 0;
    t->EvtAND = 0;
    t->SuspRqst = 0;
    return RQ_TO_WAIT;
}

inline void stepEnd(Pass& p) {
    OS_PROBE_STEP(p.rqst);
    p.rqst = endRequest(p.task);
    p.obj = &g_EndedTasks;
    if (p.rqst == 0 && !p.fromPost) p.result = 1;
}
#endif

// RQ_RESUME, a suspension with kSuspend. Lists: none here; a dormant task
// resumed goes on as a signal of its own Priv (RQ_SIGNAL).
// Keeps: SuspRqst is 1 only while a suspension is still to be carried out
// by the task itself (deferredSuspension, exit.h); a dormant task has none.
// "Idle" is never suspended: it is what keeps a task ready at the lowest level.
void stepResume(Pass& p) {
    OS_PROBE_STEP(p.rqst);
#if OS_ALLOC == OS_ALLOC_STATIC
    if (p.rqst & kEnd) return stepEnd(p);
#endif
    TaskDesc* t = p.task;
    const bool suspend = (p.rqst & kSuspend) != 0;
    if (suspend && t == TSKidle) halt(OS_HALT_IDLE_SUSPENDED, t);
    p.obj = &t->Priv;
    p.rqst = 0;
    if (dormant(t)) {
        t->SuspRqst = 0;
        if (!suspend) p.rqst = RQ_SIGNAL;
    } else {
        // Carried out by the task itself at its next engine exit; a resume cancels it.
        t->SuspRqst = suspend ? 1 : 0;
    }
}

// RQ_EVENT without RQ_WAIT. Lists: none here; a waiter whose events are met
// goes on to the list move (RQ_TO_READY) and, with a time-out, its removal.
// Keeps: a task waits on its Priv for events (EvtAND non-zero) only while
// they are not met; met, they are consumed into EvtRcv as it is readied.
void stepEventSet(Pass& p) {
    OS_PROBE_STEP(p.rqst);
    TaskDesc* t = p.task;
    p.rqst = 0;
    t->EvtPend |= static_cast<uint32_t>(p.arg);
    p.obj = &t->Priv;
    if (t->Blocked == &t->Priv && t->EvtAND != 0 && eventTest(t)) {
        eventConsume(t);
        p.rqst = RQ_TO_READY;
        if (t->ToutPrev) p.rqst |= RQ_TOUT_REMOVE | kRemovedBySignal;
    }
}

// RQ_PRIO. Lists: none here; the level change goes on to the list move,
// back onto the task's own list (its wait list or its ready level).
// Keeps: the list move gets the task's own list (RQ_TO_WAIT with its wait
// object, else RQ_TO_READY), so a level change never moves a task between
// ready and waiting; with starvation protection, a tick's raise reaches only
// the ready head it was posted for.
// "Idle" keeps the lowest level as its own (TSKsetPrio to that level, a
// yield, is the quick front's); a level lent by inheritance is no TSKsetPrio.
// `posted`: the request was taken from the post queue in this pass.
[[maybe_unused]] void stepPrioPrelude(Pass& p, [[maybe_unused]] bool posted) {
    OS_PROBE_STEP(p.rqst);
    TaskDesc* t = p.task;
    if ((p.rqst & kOwnLevel) && t == TSKidle && p.arg != t->Prio) halt(OS_HALT_IDLE_LEVEL, t);
#if OS_ANTI_STARVE
    // A bare posted level change is the tick's raise of the head it saw. A
    // task that has started to wait or is no longer the head since then keeps
    // its level: raised while waiting, it would rejoin with the raised level
    // as its own.
    if (posted && p.rqst == RQ_PRIO && (t->Blocked || t != g_StrvList)) {
        p.rqst = 0;
        return;
    }
#endif
    p.obj = t->Blocked;
    p.rqst |= t->Blocked ? RQ_TO_WAIT : RQ_TO_READY;
}

// TSKsetPrio's new level is the task's own: the base moves too, and a task
// in the starvation queue leaves it with that level as its own.
[[gnu::always_inline]] inline void levelSet(TaskDesc* t) {
#if OS_INHERITANCE
    t->PrioBase = t->Prio;
#endif
    starveLevelChanged(t, t->Prio);
}

// A yield: a ready task set to its own level while first of it, with others
// behind. The list move is then a rotation of the level by one, made with the
// stores unlinkReady and insertReady would make; the rest is stepListMove's
// for a level change of a task that waits for nothing and holds no mutex.
// False, with nothing done, for any other level change.
[[gnu::always_inline]] inline bool rotateLevel(Pass& p) {
    TaskDesc* const t = p.task;
    const int32_t level = t->Prio;
    TaskDesc* const next = t->Next;
    if (p.arg != level || g_TaskRdy[level] != t || next == nullptr) return false;
    OS_PROBE_STEP(p.rqst);
    TaskDesc* const last = t->Tail;
    g_TaskRdy[level] = next;
    if (p.cand == t) p.cand = next;
    t->Next = nullptr;
    t->Prev = last;
    last->Next = t;
    next->Tail = t;
#if OS_TIME_SLICE
    t->RRcnt = 0;
#endif
    levelSet(t);
    return true;
}

// RQ_TO_WAIT / RQ_TO_READY. Lists: the task leaves its ready or wait list
// and joins a wait list or the tail of its ready level, at its new level.
// Keeps: every ready task on the list of its level, every blocked one on its
// object's wait list in level order, and the candidate rule (lists.h).
// Called by the generic pass and by the quick front.
// `levelChanges`: false where the request can have no level change; the
// quick front's moves are then compiled without it, which pays for the text
// of rotateLevel.
[[gnu::always_inline]] inline void stepListMove(Pass& p, bool levelChanges = true) {
    OS_PROBE_STEP(p.rqst);
    TaskDesc* t = p.task;
    SemaDesc* const wasBlocked = t->Blocked;
    if (wasBlocked)
        unlinkWaiting(t);
    else
        p.cand = unlinkReady(p.cand, t);
    t->Next = nullptr;

    const bool toReady = (p.rqst & RQ_TO_READY) != 0;
    const bool newLevel = levelChanges && cfg::setPriority && (p.rqst & RQ_PRIO) != 0;
    if (newLevel) t->Prio = static_cast<int32_t>(p.arg);
#if OS_ANTI_STARVE
    // A queued task that starts to wait waits at its own level.
    if (!toReady && !wasBlocked && t->StrvState != STRV_OUT) t->Prio = t->StrvOrig;
#endif

    if (toReady)
        p.cand = insertReady(p.cand, t);
    else
        insertWaiting(t, sema(p));

    if (newLevel && (p.rqst & kOwnLevel)) {  // TSKsetPrio
        levelSet(t);
#if OS_INHERITANCE
        // One owner step re-evaluates the holder concerned.
        if (t->MtxOwned) {
            p.obj = t->MtxOwned;
            p.rqst |= RQ_OWNER | kActOnHolder;
        } else if (wasBlocked && wasBlocked->Owner) {
            p.obj = wasBlocked;
            p.rqst |= RQ_OWNER | kActOnHolder;
        }
#endif
    }
    p.rqst &= ~(kOwnLevel | RQ_TO_WAIT | RQ_TO_READY | RQ_PRIO);
    if constexpr (cfg::antiStarve) p.rqst |= RQ_STARVE;
}

} // namespace

#endif  // VELKOR_ENGINE_TASK_H
