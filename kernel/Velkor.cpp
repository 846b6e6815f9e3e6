// The request engine.
//
// Every kernel service is a set of request bits handed to Velkor(). From an
// interrupt handler the request is queued in g_PostQueue and the call returns
// 0; from a task the engine runs passes until nothing is left, then the exit
// stage switches to the best ready task. Within a pass the steps run in a
// fixed order, each one only when its bit is set at that moment; a step may
// add bits for a later step of the same pass or the next pass, and may change
// the object and the task that later steps act on.
//
// The engine never masks interrupts. Interrupt handlers only append to the
// post queue; g_PostQueueRd is written by the engine alone. A task switched
// away inside its call finishes that call when it is switched back in.

#include "Velkor_internal.h"

#include <cassert>
#include <cstddef>
#include <type_traits>

// ---- global state ----
extern "C" {
volatile int32_t G_OSstate[5];
TaskDesc* volatile G_OStaskNow;
TaskDesc* g_TaskRdy[OS_LEVELS + 1];
PostEntry g_PostQueue[OS_POST_QUEUE];
volatile int32_t g_PostQueueRd;
volatile int32_t g_PostQueueWrt;
TaskDesc* volatile g_TimeOutList;
volatile int32_t g_TimeOutChkBusy;
volatile int32_t G_OStimCnt;
SemaDesc* G_OSmutex;
const char G_OSnoName[] = "...";
const char G_OSprivName[] = "Priv";
#if OS_TIMER_SERVICES
TimSrvDesc* volatile g_TimSrvList;
volatile int32_t g_TimSrvChkBusy;
#endif
#if OS_ANTI_STARVE
TaskDesc* volatile g_StrvList;
volatile int32_t g_StrvHoldCnt;
volatile int32_t g_StrvRunCnt;
volatile int32_t g_StrvTick;
#endif
}

static_assert(std::is_standard_layout_v<TaskDesc> && std::is_trivial_v<TaskDesc>);
static_assert(std::is_standard_layout_v<SemaDesc> && std::is_trivial_v<SemaDesc>);
static_assert(std::is_standard_layout_v<MboxDesc> && std::is_trivial_v<MboxDesc>);
static_assert(offsetof(TaskDesc, SPsave) == 0, "the context switch stores the stack pointer at offset 0");
static_assert(offsetof(MboxDesc, Sema) == 0, "a mailbox is waited on through its header");
static_assert(sizeof(void*) != 4 || sizeof(SemaDesc) == 24, "a SemaDesc is six words");
static_assert(sizeof(void*) != 4 || sizeof(MboxDesc) == 48, "a mailbox is a header and six words");
static_assert(sizeof(void*) != 4 || sizeof(PostEntry) == 12);
// Word count of a task descriptor: 28 in every set, plus the fields of the
// features that the set has.
static_assert(sizeof(void*) != 4 ||
              sizeof(TaskDesc) == 4 * (28 + (cfg::antiStarve ? 8 : 0) + (cfg::timeSlice ? 3 : 0) +
                                       (cfg::inheritance ? 1 : 0) + (cfg::staticAlloc ? 1 : 0)));

namespace {

constexpr int32_t kPostMask = OS_POST_QUEUE - 1;
static_assert((OS_POST_QUEUE & kPostMask) == 0);

// Bits that survive the end of a pass; every other bit is dropped there.
constexpr int32_t kKeptBits = RQ_TOUT_CHECK | (cfg::inheritance ? RQ_PRIO : 0) | (cfg::antiStarve ? RQ_STARVE : 0);

// Working state of one engine call.
struct Pass {
    int32_t rqst;       // bits still to do
    void* obj;          // object the steps act on
    TaskDesc* task;     // task the time-out, list, level, starvation and owner steps act on
    intptr_t arg;
    bool fromPost;      // the request being carried out came from the post queue
    int32_t postRd;     // local copy of the post read index
    TaskDesc* cand;     // the task that runs at the exit
    int32_t result;
};

inline SemaDesc* sema(const Pass& p) { return static_cast<SemaDesc*>(p.obj); }
inline MboxDesc* mbox(const Pass& p) { return static_cast<MboxDesc*>(p.obj); }
inline bool postPending(const Pass& p) { return p.postRd != g_PostQueueWrt; }

[[noreturn]] void halt() { OShalt(); }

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

// Ring indices count down and wrap from -1 to MbxSize.
inline int32_t ringDown(const MboxDesc* m, int32_t i) { return i - 1 < 0 ? m->MbxSize : i - 1; }

inline void ringStore(MboxDesc* m, intptr_t msg) {
    m->MbxBuf[m->MbxWr] = msg;
    m->MbxWr = ringDown(m, m->MbxWr);
}

// A level change of a task on the starvation queue ends its turn there.
inline void starveLevelChanged([[maybe_unused]] TaskDesc* t, [[maybe_unused]] int32_t level) {
#if OS_ANTI_STARVE
    if (t->StrvState != STRV_OUT) {
        t->StrvState = STRV_LEAVE;
        t->StrvOrig = level;
    }
#endif
}

// The owner step and the starvation step request a level change this way;
// the bit survives the end of the pass.
[[maybe_unused]] inline void requestLevel(Pass& p, TaskDesc* t, int32_t level) {
    p.rqst |= RQ_PRIO;
    p.task = t;
    p.arg = level;
    starveLevelChanged(t, level);
}

// ---- step 1: timer services ----
#if OS_TIMER_SERVICES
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

void stepTimerService(Pass& p) {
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
        e->TsArg += e->TsArgInc;
    }
}
#endif

// ---- step 2: mailbox put, get or refill, resume or suspend ----
void stepMbxPut(Pass& p) {
    MboxDesc* m = mbox(p);
    const intptr_t msg = p.fromPost ? p.arg : G_OStaskNow->MbxMsg;
    p.rqst = 0;
    if (m->MbxRd != m->MbxWr) {
        // Readers wait only on an empty ring. Waiters seen with messages held
        // are writers that interrupt reads left waiting beside free slots
        // (a read queues a refill only while fewer than 3 slots are free):
        // they keep their place and this message goes into the ring.
        const bool empty = ringDown(m, m->MbxRd) == m->MbxWr;
        if (TaskDesc* reader = empty ? m->Sema.Waiters : nullptr) {  // hand over: the ring stays empty
            reader->MbxMsg = msg;
            p.rqst = RQ_SIGNAL;
        } else {
            ringStore(m, msg);
        }
    } else if (p.fromPost) {
        // full: an interrupt's put is dropped
    } else if (p.arg == 0) {
        p.result = 1;
    } else {
        p.rqst = RQ_WAIT;  // the writer blocks with its message in MbxMsg
    }
}

void stepMbxGet(Pass& p) {
    MboxDesc* m = mbox(p);
    const bool refill = (p.rqst & RQ_RESET) != 0;
    p.rqst = 0;
    if (refill) {  // an interrupt read made room: move a waiting writer's message in
        if (m->MbxRd != m->MbxWr) {
            if (TaskDesc* writer = m->Sema.Waiters) {
                ringStore(m, writer->MbxMsg);
                p.rqst = RQ_SIGNAL;
            }
        }
        return;
    }
    const int32_t i = ringDown(m, m->MbxRd);
    if (i == m->MbxWr) {
        if (p.arg == 0)
            p.result = 1;
        else
            p.rqst = RQ_WAIT;
        return;
    }
    G_OStaskNow->MbxMsg = m->MbxBuf[i];
    m->MbxRd = i;
    if (TaskDesc* writer = m->Sema.Waiters) {
        ringStore(m, writer->MbxMsg);
        p.rqst = RQ_SIGNAL;
    }
}

void stepResume(Pass& p) {
    TaskDesc* t = p.task;
    const bool suspend = (p.rqst & RQ_RESET) != 0;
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

// ---- step 3: signal, wait, event set, time-out check ----
void stepSignal(Pass& p) {
    SemaDesc* s = sema(p);
    TaskDesc* w = s->Waiters;
    p.task = w;
    if (s->Value < 0) {  // a recursion level of the owner is released
        s->Value += 1;
        p.rqst &= ~RQ_OWNER;
    } else if (w) {
        p.rqst |= RQ_TO_READY;
        if (w->ToutPrev) p.rqst |= RQ_TOUT_REMOVE | RQ_RESET;
    } else {
        if (s->Value != 0) p.rqst &= ~RQ_OWNER;
        if (s->Value != INT32_MAX) s->Value += 1;
    }
    p.rqst &= ~RQ_SIGNAL;
}

void stepWait(Pass& p) {
    TaskDesc* r = G_OStaskNow;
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
        if ((p.rqst & RQ_RESET) && v >= 1) v = 0;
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
        p.rqst |= RQ_TO_WAIT;
        if (p.arg >= 1) p.rqst |= RQ_TOUT_INSERT;
    }
    if ((p.rqst & RQ_TO_WAIT) == 0) r->EvtAND = 0;
    p.rqst &= ~(RQ_EVENT | RQ_WAIT | RQ_RESET);
}

void stepEventSet(Pass& p) {
    TaskDesc* t = p.task;
    p.rqst = 0;
    t->EvtPend |= static_cast<uint32_t>(p.arg);
    p.obj = &t->Priv;
    if (t->Blocked == &t->Priv && t->EvtAND != 0 && eventTest(t)) {
        eventConsume(t);
        p.rqst = RQ_TO_READY;
        if (t->ToutPrev) p.rqst |= RQ_TOUT_REMOVE | RQ_RESET;
    }
}

// One check expires the first due entry; RQ_TOUT_CHECK survives the pass, so
// one engine run expires every due entry, earliest first.
void stepTimeOutCheck(Pass& p) {
    p.rqst = 0;
    TaskDesc* first = g_TimeOutList;
    if (first && os::tickDiff(G_OStimCnt, first->ToutExpiry) >= 0) {
        p.task = first;
        p.rqst = RQ_TOUT_REMOVE | RQ_TOUT_CHECK;
    }
    g_TimeOutChkBusy = p.rqst;
}

// ---- step 4: time-out removal or insertion ----
void stepTimeOutRemove(Pass& p) {
    TaskDesc* t = p.task;
    if (t->ToutPrev) {
        if (t == g_TimeOutList) {
            g_TimeOutList = t->ToutNext;  // the new first keeps its ToutPrev as the listed marker
        } else {
            t->ToutPrev->ToutNext = t->ToutNext;
            if (t->ToutNext) t->ToutNext->ToutPrev = t->ToutPrev;
        }
        t->ToutPrev = nullptr;
        if (p.rqst & RQ_RESET)
            t->TimedOut = 0;  // removed by a signal
        else
            t->EvtAND = 0;    // expired: an event wait ends unsatisfied
        if (SemaDesc* o = t->Blocked) {
            p.obj = o;
            p.rqst |= RQ_TO_READY;
            if (o->Owner) {
                p.rqst |= RQ_OWNER;
                if (t->TimedOut == 1) p.rqst |= RQ_SIGNAL;  // the owner step acts on the holder
            }
        }
    }
    p.rqst &= ~(RQ_TOUT_REMOVE | RQ_TOUT_INSERT | RQ_RESET);
}

// Sorted by expiry; among equal expiries the task inserted last comes first.
void stepTimeOutInsert(Pass& p) {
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
    p.rqst &= ~(RQ_TOUT_INSERT | RQ_RESET);
}

// ---- step 5: priority prelude ----
// `posted`: the request was taken from the post queue in this pass.
[[maybe_unused]] void stepPrioPrelude(Pass& p, [[maybe_unused]] bool posted) {
    TaskDesc* t = p.task;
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

// ---- step 6: list move ----
// Candidate rule: the candidate leaving its ready list is replaced by the next
// task of its level or the first task of the next non-empty worse level; a
// task joining an empty level better than the candidate's becomes candidate.
void unlinkReady(Pass& p, TaskDesc* t) {
    const int32_t level = t->Prio;
    if (g_TaskRdy[level] == t) {
        TaskDesc* next = t->Next;
        g_TaskRdy[level] = next;
        if (next) {
            next->Tail = t->Tail;
            if (p.cand == t) p.cand = next;
        } else if (p.cand == t) {
            // The sentinel slot bounds the scan should every worse level be empty.
            g_TaskRdy[OS_LEVELS] = t;
            int32_t l = level + 1;
            while (g_TaskRdy[l] == nullptr) ++l;
            p.cand = g_TaskRdy[l];
        }
    } else {
        t->Prev->Next = t->Next;
        if (t->Next)
            t->Next->Prev = t->Prev;
        else
            g_TaskRdy[level]->Tail = t->Prev;
    }
}

void unlinkWaiting(TaskDesc* t) {
    SemaDesc* o = t->Blocked;
    if (o->Waiters == t) {
        o->Waiters = t->Next;
    } else {
        t->Prev->Next = t->Next;
        if (t->Next) t->Next->Prev = t->Prev;
    }
}

void insertReady(Pass& p, TaskDesc* t) {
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
        if (t->Prio < p.cand->Prio) p.cand = t;
    }
#if OS_TIME_SLICE
    t->RRcnt = 0;
#endif
}

// Better level first; within one level, order of arrival.
void insertWaiting(TaskDesc* t, SemaDesc* o) {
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

void stepListMove(Pass& p) {
    TaskDesc* t = p.task;
    SemaDesc* const wasBlocked = t->Blocked;
    if (wasBlocked)
        unlinkWaiting(t);
    else
        unlinkReady(p, t);
    t->Next = nullptr;

    const bool toReady = (p.rqst & RQ_TO_READY) != 0;
    const bool newLevel = cfg::setPriority && (p.rqst & RQ_PRIO) != 0;
    if (newLevel) t->Prio = static_cast<int32_t>(p.arg);
#if OS_ANTI_STARVE
    // A queued task that starts to wait waits at its own level.
    if (!toReady && !wasBlocked && t->StrvState != STRV_OUT) t->Prio = t->StrvOrig;
#endif

    if (toReady)
        insertReady(p, t);
    else
        insertWaiting(t, sema(p));

    if (newLevel && (p.rqst & RQ_RESET)) {  // TSKsetPrio
#if OS_INHERITANCE
        {
            // The base moves too; one owner step re-evaluates the holder concerned.
            t->PrioBase = t->Prio;
            if (t->MtxOwned) {
                p.obj = t->MtxOwned;
                p.rqst |= RQ_OWNER | RQ_SIGNAL;
            } else if (wasBlocked && wasBlocked->Owner) {
                p.obj = wasBlocked;
                p.rqst |= RQ_OWNER | RQ_SIGNAL;
            }
        }
#endif
        starveLevelChanged(t, t->Prio);
    }
    p.rqst &= ~(RQ_RESET | RQ_TO_WAIT | RQ_TO_READY | RQ_PRIO);
    if constexpr (cfg::antiStarve) p.rqst |= RQ_STARVE;
}

// ---- step 7: starvation protection ----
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

void stepStarve(Pass& p) {
    TaskDesc* t = p.task;
    p.rqst &= ~RQ_STARVE;
    if ((t->Blocked && t->StrvState != STRV_OUT) || (!t->Blocked && t->StrvState == STRV_LEAVE)) starveLeave(t);
    if (t->StrvState == STRV_OUT && starveEligible(t)) starveJoin(t);
    if (t->StrvState == STRV_RESTORE) {
        if (p.rqst == 0) {  // back to its own level, at the tail; the next step lets it leave
            t->StrvState = STRV_LEAVE;
            p.rqst = RQ_PRIO;
            p.arg = t->StrvOrig;
        }
        p.rqst |= RQ_STARVE;
    }
}
#endif

// ---- step 8: mutex ownership ----
void stepOwner(Pass& p) {
    SemaDesc* m = sema(p);
    TaskDesc* t = p.task;
    TaskDesc* const holder = m->Owner;
    p.rqst &= ~RQ_OWNER;
    if (p.rqst & RQ_SIGNAL) {  // mark: act on the holder itself
        p.rqst &= ~RQ_SIGNAL;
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

// ---- the pass ----
void takePosts(Pass& p) {
    while (p.rqst == 0 && postPending(p)) {
        const PostEntry& e = g_PostQueue[p.postRd];
        p.arg = e.argument;
        p.rqst = e.request;
        p.obj = e.object;
        p.task = static_cast<TaskDesc*>(e.object);
        p.fromPost = true;
        p.postRd = (p.postRd + 1) & kPostMask;
    }
}

void runPass(Pass& p) {
    OS_PROBE(OS_PROBE_PASS_HEAD);
    const bool ownWork = p.rqst != 0;
    takePosts(p);
    [[maybe_unused]] const bool posted = !ownWork && p.rqst != 0;
#if OS_TIMER_SERVICES
    if (p.rqst & RQ_TIMSRV) stepTimerService(p);
#endif
    if (p.rqst & RQ_MBX_PUT)
        stepMbxPut(p);
    else if (p.rqst & RQ_MBX_GET)
        stepMbxGet(p);
    else if (p.rqst & RQ_RESUME)
        stepResume(p);

    if (p.rqst & RQ_SIGNAL)
        stepSignal(p);
    else if (p.rqst & RQ_WAIT)
        stepWait(p);
    else if (p.rqst & RQ_EVENT)
        stepEventSet(p);
    else if (p.rqst == RQ_TOUT_CHECK)
        stepTimeOutCheck(p);

    if (p.rqst & RQ_TOUT_REMOVE)
        stepTimeOutRemove(p);
    else if (p.rqst & RQ_TOUT_INSERT)
        stepTimeOutInsert(p);

    if constexpr (cfg::setPriority)
        if (p.rqst & RQ_PRIO) stepPrioPrelude(p, posted);
    if (p.rqst & (RQ_TO_WAIT | RQ_TO_READY)) stepListMove(p);
#if OS_ANTI_STARVE
    if (p.rqst & RQ_STARVE) stepStarve(p);
#endif
    if (p.rqst & RQ_OWNER) stepOwner(p);
    p.rqst &= kKeptBits;
    OS_PROBE(OS_PROBE_PASS_END);
}

// Runs passes until nothing is kept and nothing is posted.
void runPasses(Pass& p) {
    for (;;) {
        runPass(p);
        if (p.rqst != 0) continue;
#if OS_TIMER_SERVICES
        if (g_TimSrvChkBusy) {  // every due entry fires in this run, before any post
            p.rqst = RQ_TIMSRV;
            continue;
        }
#endif
        if (!postPending(p)) return;
    }
}

// ---- exit stage ----
#if OS_TIME_SLICE
// A task is charged one count for every tick in which it was seen running.
inline void countSlice(TaskDesc* r) {
    const uint32_t used = r->RRcnt;
    r->RRcnt = used + 1;
    if (used >= r->RRmax) r->RRcnt = r->RRmax;
}

bool roundRobinCheck(Pass& p) {
    TaskDesc* r = G_OStaskNow;
    if (r->Blocked) return false;
    const int32_t now = G_OStimCnt;
    if (now != r->RRtick) {
        r->RRtick = now;
        countSlice(r);
    }
    if (r->RRmax != 0 && r->RRcnt >= r->RRmax && r->Next && OSisrInfo()) {
        p.rqst = RQ_TO_READY;
        p.task = r;
        return true;
    }
    return false;
}
#endif

#if OS_ANTI_STARVE
void starveSwitchIn(TaskDesc* k) {
    const int32_t now = G_OStimCnt;
    if (k->StrvState == STRV_HEAD) {
        g_StrvTick = now;
        k->StrvState = STRV_RAN;
    } else if (k->StrvState == STRV_RAN && g_StrvTick != now) {
        g_StrvTick = now;
        g_StrvRunCnt = g_StrvRunCnt - 1;
    }
}
#endif

void switchTo(Pass& p) {
#if OS_ANTI_STARVE
    starveSwitchIn(p.cand);
#endif
    TaskDesc* self = G_OStaskNow;
    if (self->StkLast && *self->StkBase != OS_STACK_PATTERN) halt();
    OScontext(p.cand);
    p.postRd = g_PostQueueRd;  // other tasks' calls may have taken posts meanwhile
}

// A suspension requested while the task was not parked is carried out here,
// by the task itself; its call later returns what it would have returned.
void deferredSuspension(Pass& p) {
    TaskDesc* r = G_OStaskNow;
    if (r->SuspRqst != 1 || r->EvtAND != 0 || r->MtxOwned != nullptr || !OSisrInfo()) return;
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

int32_t post(int32_t request, void* object, intptr_t argument) {
    const int32_t wasEnabled = OSintCtrl(0);
    PostEntry& e = g_PostQueue[g_PostQueueWrt];
    e.argument = argument;
    e.request = request;
    e.object = object;
    g_PostQueueWrt = (g_PostQueueWrt + 1) & kPostMask;
    OSintCtrl(wasEnabled);
    if (g_PostQueueWrt == g_PostQueueRd) halt();  // 31 pending at most
    G_OSstate[1] = 0;
    return 0;
}

} // namespace

extern "C" int32_t Velkor(int32_t request, void* object, intptr_t argument) {
    if (os::inInterrupt()) return post(request, object, argument);

    G_OSstate[2] = 1;
    Pass p{request, object, static_cast<TaskDesc*>(object), argument, false, g_PostQueueRd, G_OStaskNow, 0};
    for (;;) {
        if (p.rqst != 0 || postPending(p)) runPasses(p);
#if OS_TIME_SLICE
        if (roundRobinCheck(p)) continue;
#endif
        g_PostQueueRd = p.postRd;
#if OS_ANTI_STARVE
        // A head that rejoined the queue while running is never switched to:
        // it counts as switched in, or it would be raised turn after turn and
        // never charged for running.
        if (p.cand == G_OStaskNow && p.cand->StrvState == STRV_HEAD) starveSwitchIn(p.cand);
#endif
        if (p.cand != G_OStaskNow) switchTo(p);
        deferredSuspension(p);
        G_OSstate[4] = 0;
        G_OSstate[3] = 1;
        if (p.rqst != 0 || postPending(p)) {
            p.cand = G_OStaskNow;
            continue;
        }
        OS_PROBE(OS_PROBE_EXIT_STAGE);
        TaskDesc* r = G_OStaskNow;
        p.result += r->TimedOut;
        r->TimedOut = 0;
        G_OSstate[2] = 0;
        G_OSstate[3] = 0;
        OS_PROBE(OS_PROBE_FINAL_EXIT);
        if (G_OSstate[4]) {  // an interrupt posted during the exit stage
            G_OSstate[2] = 1;
            p.cand = G_OStaskNow;
            continue;
        }
        return p.result;
    }
}
