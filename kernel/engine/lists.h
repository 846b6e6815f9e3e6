// The list primitives: ready lists, wait lists and the time-out list's unlink.
//
// A ready level is a list through Next/Prev whose first task keeps the Tail;
// a wait list hangs off its object's Waiters, better level first and, within
// one level, in order of arrival. The primitives keep those shapes and the
// candidate rule; they leave Next of the moved task to the caller and know
// nothing of levels or mutexes (the steps do). The time-out list's unlink
// serves both the time-out removal and the end of a task.
//
// Candidate rule: the candidate leaving its ready list is replaced by the next
// task of its level or the first task of the next non-empty worse level; a
// task joining an empty level better than the candidate's becomes candidate.
// Both return the candidate as it is after the move.
//
// Limit: an insertion into a wait list walks it from its head (linear in
// its waiters).
//
// Private to the engine: one translation unit with Velkor.cpp. It includes
// the parts it uses and compiles alone (tests/kernel/check_engine_parts.sh).

#ifndef VELKOR_ENGINE_LISTS_H
#define VELKOR_ENGINE_LISTS_H

#include "Velkor_internal.h"

#include "engine/state.h"

namespace {

// With starvation protection (the pool set) the kernel's text is tight: the
// two largest helpers then have one copy for the quick front and the engine
// (either one inlined takes the text over FreeRTOS's: a shape kept for the
// figures, see docs/cortex-m3-port.md, "Engine shapes"). The helpers take
// and return the candidate as a value, so that both callers inline them.
#if OS_ANTI_STARVE
#define LARGE_LIST_HELPER [[gnu::noinline]]
#else
#define LARGE_LIST_HELPER [[gnu::always_inline]] inline
#endif
LARGE_LIST_HELPER TaskDesc* unlinkReady(TaskDesc* cand, TaskDesc* t) {
    const int32_t level = t->Prio;
    if (g_TaskRdy[level] == t) {
        TaskDesc* next = t->Next;
        g_TaskRdy[level] = next;
        if (next) {
            next->Tail = t->Tail;
            if (cand == t) cand = next;
        } else if (cand == t) {
            // The sentinel slot bounds the scan should every worse level be empty.
            g_TaskRdy[OS_LEVELS] = t;
            int32_t l = level + 1;
            while (g_TaskRdy[l] == nullptr) ++l;
            cand = g_TaskRdy[l];
        }
    } else {
        t->Prev->Next = t->Next;
        if (t->Next)
            t->Next->Prev = t->Prev;
        else
            g_TaskRdy[level]->Tail = t->Prev;
    }
    return cand;
}

[[gnu::always_inline]] inline void unlinkWaiting(TaskDesc* t) {
    SemaDesc* o = t->Blocked;
    if (o->Waiters == t) {
        o->Waiters = t->Next;
    } else {
        t->Prev->Next = t->Next;
        if (t->Next) t->Next->Prev = t->Prev;
    }
}

[[gnu::always_inline]] inline TaskDesc* insertReady(TaskDesc* cand, TaskDesc* t) {
    t->Blocked = nullptr;
    TaskDesc* first = g_TaskRdy[t->Prio];
    if (first) {
        t->Prev = first->Tail;
        first->Tail->Next = t;
        first->Tail = t;
    } else {
        g_TaskRdy[t->Prio] = t;
        t->Tail = t;
        t->Prev = t;
        if (t->Prio < cand->Prio) cand = t;
    }
#if OS_TIME_SLICE
    t->RRcnt = 0;
#endif
    return cand;
}

// The time-out list, sorted by expiry: a task leaves it. The new first keeps
// its ToutPrev as the listed marker.
[[gnu::always_inline]] inline void unlinkTimeOut(TaskDesc* t) {
    if (t == g_TimeOutList) {
        g_TimeOutList = t->ToutNext;
    } else {
        t->ToutPrev->ToutNext = t->ToutNext;
        if (t->ToutNext) t->ToutNext->ToutPrev = t->ToutPrev;
    }
    t->ToutPrev = nullptr;
}

// Better level first; within one level, order of arrival.
LARGE_LIST_HELPER void insertWaiting(TaskDesc* t, SemaDesc* o) {
    t->Blocked = o;
    TaskDesc* w = o->Waiters;
    if (w == nullptr) {
        o->Waiters = t;
        return;
    }
    while (w->Next && !(t->Prio < w->Prio)) w = w->Next;
    if (!(t->Prio < w->Prio)) {
        w->Next = t;
        t->Prev = w;
    } else {
        t->Next = w;
        if (w == o->Waiters)
            o->Waiters = t;
        else {
            t->Prev = w->Prev;
            w->Prev->Next = t;
        }
        w->Prev = t;
    }
}

} // namespace

#endif  // VELKOR_ENGINE_LISTS_H
