// The semaphore and mutex steps: signal, wait and ownership (steps 3 and 8).
//
// A semaphore counts in Value; a mutex is a semaphore with an Owner, free at
// Value 1, held at 0, and held recursively below 0 (one level per extra
// lock). A holder keeps its mutexes on a chain through MtxOwned/MtxNext.
// With OS_INHERITANCE, inheritance is one level deep. A task that starts to
// wait for a held mutex raises the holder to its own level when that is
// better; a holder that is itself blocked passes nothing on to the holder it
// waits for. The holder's level is worked out again, as the best of its base
// (PrioBase) and the first waiters of the mutexes it still holds, only at an
// owner step that acts on it while it is ready: when it hands a mutex over,
// when a waiter of its mutex expires, when its level or a waiter's is set
// (TSKsetPrio). A holder that is blocked at that moment keeps its raised
// level until its next such owner step. The owner step requests the level
// (RQ_PRIO, kept to the next pass, with the task in hand swapped to the
// holder); the list move of that pass makes it.
// Limit: a count stops at INT32_MAX.
//
// Private to the engine: one translation unit with Velkor.cpp. It includes
// the parts it uses and compiles alone (tests/kernel/check_engine_parts.sh).

#ifndef VELKOR_ENGINE_SEMAPHORE_H
#define VELKOR_ENGINE_SEMAPHORE_H

#include "Velkor_internal.h"

#include "engine/state.h"
#include "engine/starve.h"
#include "engine/task.h"

namespace {

// The owner step and the starvation step request a level change this way;
// the bit survives the end of the pass.
[[maybe_unused, gnu::always_inline]] inline void requestLevel(Pass& p, TaskDesc* t, int32_t level) {
    p.rqst |= RQ_PRIO;
    p.task = t;
    p.arg = level;
    starveLevelChanged(t, level);
}

// RQ_SIGNAL. Lists: none here; the first waiter goes on to the list move
// (RQ_TO_READY) and, with a time-out, to its removal. An unlock (with
// RQ_OWNER) by a task that does not hold the mutex, or of a free mutex, is
// refused with 1 and changes nothing.
// Keeps, with the owner step: a free mutex has Value 1 and nobody waiting,
// a held one Value 0 or below.
[[gnu::always_inline]] inline void stepSignal(Pass& p) {
    OS_PROBE_STEP(p.rqst);
    SemaDesc* s = sema(p);
    TaskDesc* w = s->Waiters;
    if ((p.rqst & RQ_OWNER) && s->Owner != p.self) {
        if (!p.fromPost) p.result = 1;  // a timer's request has no caller to answer
        p.rqst &= ~(RQ_OWNER | RQ_SIGNAL);
        return;
    }
    p.task = w;
    if (s->Value < 0) {  // a recursion level of the owner is released
        s->Value += 1;
        p.rqst &= ~RQ_OWNER;
    } else if (w) {
        p.rqst |= RQ_TO_READY;
        if (w->ToutPrev) p.rqst |= RQ_TOUT_REMOVE | kRemovedBySignal;
    } else {
        if (s->Value != 0) p.rqst &= ~RQ_OWNER;
        if (s->Value != INT32_MAX) s->Value += 1;
    }
    p.rqst &= ~RQ_SIGNAL;
}

// RQ_WAIT, an event wait with RQ_EVENT, a mutex with RQ_OWNER. Lists: a
// mutex taken joins its owner's chain; a task that must wait goes on to the
// list move (RQ_TO_WAIT) and, with a time-out, to its insertion.
// Keeps: a semaphore's count never goes below 0 (a mutex's does only for
// its owner's recursion levels); a task waits only where nothing is to take,
// and a zero time-out never waits (result 1); "Idle" never waits, since it
// is what keeps a task ready.
// `idleTest`: the test that "Idle" is not the task to wait; the quick front
// makes it only with OS_CHECK_CALLS, as it costs its blocking wait.
[[gnu::always_inline]] inline void stepWait(Pass& p, bool idleTest = true) {
    OS_PROBE_STEP(p.rqst);
    TaskDesc* r = p.self;
    p.task = r;
    SemaDesc* s = sema(p);
    bool eventsMet = false;
    if (p.rqst & RQ_EVENT) {
        if (eventTest(r)) {
            eventConsume(r);
            eventsMet = true;
        } else {
            s = &r->Priv;
            p.obj = s;
        }
    }
    if (eventsMet || s->Value >= 1 || s->Owner == r) {
        int32_t v = (eventsMet ? 1 : s->Value) - 1;
        if ((p.rqst & kBinaryTake) && v >= 1) v = 0;  // also kMutexTake, a mutex's v is below 1
        if (p.rqst & RQ_OWNER) {
            p.rqst &= ~RQ_OWNER;
            s->Owner = r;
            if (v == 0) {
                s->MtxNext = r->MtxOwned;
                r->MtxOwned = s;
            }
        }
        s->Value = v;
    } else if (p.arg == 0) {
        p.result = 1;
        p.rqst &= ~RQ_OWNER;
    } else {
        if (idleTest && r == TSKidle) halt(OS_HALT_IDLE_WAITS, s);
        p.rqst |= RQ_TO_WAIT;
        if (p.arg >= 1) p.rqst |= RQ_TOUT_INSERT;
    }
    if ((p.rqst & RQ_TO_WAIT) == 0) r->EvtAND = 0;
    p.rqst &= ~(RQ_EVENT | RQ_WAIT | kBinaryTake);
}

// RQ_OWNER. Lists: the mutex leaves its holder's chain and joins its new
// owner's; with inheritance a level change of the holder is requested.
// Keeps: a held mutex is once on its owner's chain.
[[gnu::always_inline]] inline void stepOwner(Pass& p) {
    OS_PROBE_STEP(p.rqst);
    SemaDesc* m = sema(p);
    TaskDesc* t = p.task;
    TaskDesc* const holder = m->Owner;
    p.rqst &= ~RQ_OWNER;
    if (p.rqst & kActOnHolder) {
        p.rqst &= ~kActOnHolder;
        t = holder;
    }
    if (t == nullptr || t->Blocked == nullptr) {
        if (holder) {
            if (holder->MtxOwned == m) {
                holder->MtxOwned = m->MtxNext;
            } else {
                SemaDesc* q = holder->MtxOwned;
                while (q && q->MtxNext != m) q = q->MtxNext;
                if (q) q->MtxNext = m->MtxNext;
            }
        }
        m->Owner = nullptr;
        if (t) {
            m->Owner = t;
            m->MtxNext = t->MtxOwned;
            t->MtxOwned = m;
        }
#if OS_INHERITANCE
        // The holder's due level: its base, or better while a waiter of a held mutex is.
        if (t && holder) {
            int32_t due = holder->PrioBase;
            for (SemaDesc* q = holder->MtxOwned; q; q = q->MtxNext)
                if (q->Waiters && q->Waiters->Prio < due) due = q->Waiters->Prio;
            if (due != holder->Prio) requestLevel(p, holder, due);
        }
#endif
    } else {
#if OS_INHERITANCE
        // A blocked task passes its level to the holder; the holder's own wait passes nothing on.
        if (m->Owner && t->Prio < m->Owner->Prio) requestLevel(p, m->Owner, t->Prio);
#endif
    }
}

} // namespace

#endif  // VELKOR_ENGINE_SEMAPHORE_H
