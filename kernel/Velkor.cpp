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
// The engine masks interrupts only for a few instructions where a handler
// touches the same fields (the slice count, a mailbox get).
// Interrupt handlers otherwise only append to the post queue; g_PostQueueRd
// is written by the engine alone. A task switched away inside its call
// finishes that call when it is switched back in.
//
// A task's call first tries the quick front (quickFront): the uncontended
// outcomes complete there with the generic steps and the end of the exit
// stage; after a plain list move made there, the exit stage follows in
// finishCall; everything else goes on in the generic engine (engine), which
// in the pool set also ends in finishCall.

#include "Velkor_internal.h"

#include <atomic>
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

// Bits that survive the end of a pass; every other bit is dropped there. A
// level change is requested across passes by the owner step (inheritance)
// and by the starvation step.
constexpr int32_t kKeptBits =
    RQ_TOUT_CHECK | (cfg::inheritance || cfg::antiStarve ? RQ_PRIO : 0) | (cfg::antiStarve ? RQ_STARVE : 0);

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
    // The calling task. G_OStaskNow changes only inside OScontext, which
    // returns only to the task that called it: for this call it stays self.
    TaskDesc* self;
};

// A mailbox put to carry out again in the next pass, before any post. It is
// set in one pass and taken at the head of the next, and the exit stage (the
// only place a call is switched away) comes after a pass that took it: it is
// never held across a switch, so one serves every call.
struct PutAgain {
    PostEntry entry;
    bool fromPost;
};
PutAgain g_putAgain;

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

// The slot is written before MbxWr moves past it: an interrupt handler's
// MBXget may read the ring between any two instructions here.
[[gnu::always_inline]] inline void ringStore(MboxDesc* m, intptr_t msg) {
    const int32_t wr = m->MbxWr;  // only the engine moves it
    m->MbxBuf[wr] = msg;
    std::atomic_signal_fence(std::memory_order_release);
    m->MbxWr = ringDown(m, wr);
}

// A task waiting on a mailbox is a reader when the ring is empty and a writer
// when it is full. An interrupt handler's MBXget makes room without the
// engine: it posts a refill for every slot it frees while a writer waits, so
// writers may wait on a ring with room, even an empty one, but only while a
// refill for that mailbox is queued. A get never starts to wait while one is
// queued (it cancels those that have no writer to move), so while readers
// wait none is. Waiters on an empty ring are therefore readers exactly when
// no refill for the mailbox is queued, and a refill only ever finds writers.
// With `cancel`, every such refill is voided (interrupt handlers write only
// the entry at g_PostQueueWrt, never a queued one).
bool refillQueued(int32_t postRd, const MboxDesc* m, bool cancel = false) {
    const int32_t wrt = g_PostQueueWrt;
    std::atomic_signal_fence(std::memory_order_acquire);
    for (int32_t i = postRd; i != wrt; i = (i + 1) & kPostMask)
        if (g_PostQueue[i].request == (RQ_MBX_GET | RQ_RESET) && g_PostQueue[i].object == m) {
            if (!cancel) return true;
            g_PostQueue[i].request = 0;
        }
    return false;
}

// Takes the oldest message into `msg`; false on an empty ring. Call with
// interrupts masked: an interrupt's MBXget reads the same ring, and masked
// from the read of MbxRd to its store the two never take one message both.
[[gnu::always_inline]] inline bool ringTakeMasked(MboxDesc* m, intptr_t& msg) {
    const int32_t i = ringDown(m, m->MbxRd);
    if (i == m->MbxWr) return false;
    msg = m->MbxBuf[i];
    m->MbxRd = i;
    return true;
}

[[gnu::always_inline]] inline bool ringTake(MboxDesc* m, intptr_t& msg) {
    const os::IntState masking = os::intMask();
    const bool taken = ringTakeMasked(m, msg);
    os::intRestore(masking);
    return taken;
}

[[gnu::always_inline]] inline void putAgain(Pass& p) {
    g_putAgain.entry = PostEntry{p.arg, RQ_MBX_PUT, p.obj};
    g_putAgain.fromPost = p.fromPost;
}

// Moves the first waiting writer's message into the ring and readies it.
[[gnu::always_inline]] inline void moveWriterIn(Pass& p, MboxDesc* m, TaskDesc* writer) {
    ringStore(m, writer->MbxMsg);
    p.rqst = RQ_SIGNAL;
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
[[maybe_unused, gnu::always_inline]] inline void requestLevel(Pass& p, TaskDesc* t, int32_t level) {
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
        e->TsArg = static_cast<intptr_t>(static_cast<uintptr_t>(e->TsArg) + static_cast<uintptr_t>(e->TsArgInc));
    }
}
#endif

// ---- step 2: mailbox put, get or refill, resume or suspend ----
[[gnu::always_inline]] inline void stepMbxPut(Pass& p) {
    MboxDesc* m = mbox(p);
    const intptr_t msg = p.fromPost ? p.arg : p.self->MbxMsg;
    TaskDesc* const waiter = m->Sema.Waiters;
    p.rqst = 0;
    if (m->MbxRd == m->MbxWr) {
        if (p.fromPost) {
            // full: an interrupt's put is dropped
        } else if (p.arg == 0) {
            p.result = 1;
        } else {
            p.rqst = RQ_WAIT;  // the writer blocks with its message in MbxMsg
        }
    } else if (waiter == nullptr) {
        ringStore(m, msg);
    } else if (ringDown(m, m->MbxRd) == m->MbxWr && !refillQueued(p.postRd, m)) {
        waiter->MbxMsg = msg;  // a reader: hand over, the ring stays empty
        p.rqst = RQ_SIGNAL;
    } else {
        // Writers wait on a ring with room: theirs go first, then this one.
        moveWriterIn(p, m, waiter);
        putAgain(p);
    }
}

// `masked`: the caller has masked interrupts around the step.
[[gnu::always_inline]] inline void stepMbxGet(Pass& p, bool masked = false) {
    MboxDesc* m = mbox(p);
    const bool refill = (p.rqst & RQ_RESET) != 0;
    TaskDesc* const writer = m->Sema.Waiters;
    p.rqst = 0;
    // A refill (an interrupt read made room) or a message taken: a waiting
    // writer's message moves into the room.
    if (refill ? m->MbxRd != m->MbxWr
               : masked ? ringTakeMasked(m, p.self->MbxMsg) : ringTake(m, p.self->MbxMsg)) {
        if (writer) moveWriterIn(p, m, writer);
        return;
    }
    if (refill) return;
    // Empty, and it stays so: only the engine puts, and only a handler's get
    // of a message queues a refill.
    if (writer && refillQueued(p.postRd, m)) {  // writers on a ring an interrupt emptied
        p.self->MbxMsg = writer->MbxMsg;
        p.rqst = RQ_SIGNAL;
    } else if (p.arg == 0) {
        p.result = 1;
    } else {
        refillQueued(p.postRd, m, true);  // nothing for them to move: they must not find this reader
        p.rqst = RQ_WAIT;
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
[[gnu::always_inline]] inline void stepSignal(Pass& p) {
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

[[gnu::always_inline]] inline void stepWait(Pass& p) {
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
// Both return the candidate as it is after the move.
// With starvation protection (the pool set) the kernel's text is tight: the
// two largest helpers then have one copy for the quick front and the engine.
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

// Called by the generic pass and by the quick front.
// `levelChanges`: false where the request can have no level change.
[[gnu::always_inline]] inline void stepListMove(Pass& p, bool levelChanges = true) {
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

    if (newLevel && (p.rqst & RQ_RESET)) {  // TSKsetPrio
        levelSet(t);
#if OS_INHERITANCE
        // One owner step re-evaluates the holder concerned.
        if (t->MtxOwned) {
            p.obj = t->MtxOwned;
            p.rqst |= RQ_OWNER | RQ_SIGNAL;
        } else if (wasBlocked && wasBlocked->Owner) {
            p.obj = wasBlocked;
            p.rqst |= RQ_OWNER | RQ_SIGNAL;
        }
#endif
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

// The queue after a list move of t, for any t but a ready one whose turn is
// to be restored: a blocked or leaving task leaves, an eligible one joins.
// Most tasks are out of the queue: for them only the join test remains.
void starveAfterMove(TaskDesc* t) {
    if (t->StrvState != STRV_OUT && (t->Blocked || t->StrvState == STRV_LEAVE)) starveLeave(t);
    if (t->StrvState == STRV_OUT && starveEligible(t)) starveJoin(t);
}

void stepStarve(Pass& p) {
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

// ---- step 8: mutex ownership ----
[[gnu::always_inline]] inline void stepOwner(Pass& p) {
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
#ifdef OS_TEST_PROBES
// The quick pass made the head test point of the pass it then left to
// runPass; nothing runs the engine between the two.
bool g_headTestPointMade;
inline void headTestPoint() {
    if (!g_headTestPointMade) OSprobe(OS_PROBE_PASS_HEAD);
    g_headTestPointMade = false;
}
inline void headTestPointMade() { g_headTestPointMade = true; }
#else
inline void headTestPoint() {}
inline void headTestPointMade() {}
#endif

[[gnu::always_inline]] inline void takePost(Pass& p) {
    const PostEntry& e = g_PostQueue[p.postRd];
    p.arg = e.argument;
    p.rqst = e.request;
    p.obj = e.object;
    p.task = static_cast<TaskDesc*>(e.object);
    p.fromPost = true;
    p.postRd = (p.postRd + 1) & kPostMask;
}

void takePosts(Pass& p) {
    if (p.rqst != 0) return;
    if (__builtin_expect(g_putAgain.entry.request != 0, 0)) {  // rare: a put that met writers on a ring with room
        p.rqst = g_putAgain.entry.request;
        p.obj = g_putAgain.entry.object;
        p.arg = g_putAgain.entry.argument;
        p.fromPost = g_putAgain.fromPost;
        g_putAgain.entry.request = 0;
    }
    while (p.rqst == 0 && postPending(p)) takePost(p);
}

// The steps of one pass, a stage at a time: each stage is skipped on one test
// when the word has none of its bits, and the pass ends as soon as the word
// is empty, since every step needs a bit of its own.
inline void runSteps(Pass& p, [[maybe_unused]] bool posted) {
#if OS_TIMER_SERVICES
    if (p.rqst & RQ_TIMSRV) {
        stepTimerService(p);
        if (p.rqst == 0) return;
    }
#endif
    if (p.rqst & (RQ_MBX_PUT | RQ_MBX_GET | RQ_RESUME)) {
        if (p.rqst & RQ_MBX_PUT) {
            stepMbxPut(p);
        } else if (p.rqst & RQ_MBX_GET) {
            stepMbxGet(p);
        } else {
            stepResume(p);
        }
        if (p.rqst == 0) return;
    }

    if (p.rqst & (RQ_SIGNAL | RQ_WAIT | RQ_EVENT | RQ_TOUT_CHECK)) {
        if (p.rqst & RQ_SIGNAL)
            stepSignal(p);
        else if (p.rqst & RQ_WAIT)
            stepWait(p);
        else if (p.rqst & RQ_EVENT)
            stepEventSet(p);
        else if (p.rqst == RQ_TOUT_CHECK)
            stepTimeOutCheck(p);
        if (p.rqst == 0) return;
    }

    if (p.rqst & (RQ_TOUT_REMOVE | RQ_TOUT_INSERT)) {
        if (p.rqst & RQ_TOUT_REMOVE)
            stepTimeOutRemove(p);
        else
            stepTimeOutInsert(p);
    }

    if constexpr (cfg::setPriority)
        if (p.rqst & RQ_PRIO) stepPrioPrelude(p, posted);
    if (p.rqst & (RQ_TO_WAIT | RQ_TO_READY)) stepListMove(p);
#if OS_ANTI_STARVE
    if (p.rqst & RQ_STARVE) stepStarve(p);
#endif
    if (p.rqst & RQ_OWNER) stepOwner(p);
}

void runPass(Pass& p) {
    headTestPoint();
    const bool ownWork = p.rqst != 0;
    takePosts(p);
    if (p.rqst != 0) runSteps(p, !ownWork);
    p.rqst &= kKeptBits;
    OS_PROBE(OS_PROBE_PASS_END);
}

// After a pass that kept nothing, every due timer entry fires in this run,
// before any post.
[[gnu::always_inline]] inline void timerServiceFollows([[maybe_unused]] Pass& p) {
#if OS_TIMER_SERVICES
    if (p.rqst == 0 && g_TimSrvChkBusy) p.rqst = RQ_TIMSRV;
#endif
}

// Runs passes until nothing is kept and nothing is posted.
void runPasses(Pass& p) {
    do {
        runPass(p);
        timerServiceFollows(p);
    } while (p.rqst != 0 || postPending(p) || g_putAgain.entry.request != 0);
}

// What the quick pass made of a task's call.
enum class QuickPass {
    none,    // nothing: the generic engine carries the request out
    stayed,  // an uncontended outcome
    moved,   // a plain list move; the candidate may have changed
};

// The end of the quick pass after a list move.
[[gnu::always_inline]] inline QuickPass quickMoveDone([[maybe_unused]] Pass& p) {
#if OS_ANTI_STARVE
    // The starvation step, which keeps no bit after these moves: a waiter is
    // out of the queue, a task that starts to wait leaves it, and a level
    // change makes a queued task leave it. Most tasks are out of the queue
    // and at or above their ceiling, so never eligible: for them the queue
    // stays as it is, tested without the call.
    TaskDesc* const t = p.task;
    if (t->StrvState != STRV_OUT || t->Prio > t->StrvPrio) starveAfterMove(t);
#endif
    OS_PROBE(OS_PROBE_PASS_END);
    return QuickPass::moved;  // the timer check follows in finishCall
}

// The first pass of a task's call whose outcome is uncontended: a take that
// succeeds, a post without a waiter (or of a recursion level), a put into a
// ring with room and nobody waiting, a get of a message with no writer
// waiting; or a plain list move: a post that readies its first waiter, which
// waits without a time-out, whether the task's own or the first post taken
// by a run for the posts alone; a take that starts to wait without a
// time-out; a yield of a ready task (with inheritance, of one that holds no
// mutex). With starvation protection the starvation step
// follows the move. It makes the pass's own stores and test points and leaves
// the request word, the candidate and the post read index as runPass would
// (after a move, the timer check is still to follow). Any other request it
// leaves untouched; any other outcome it leaves to runPass once its head test
// point is made.
[[gnu::always_inline]] inline QuickPass quickPass(Pass& p) {
    SemaDesc* const s = sema(p);
    MboxDesc* const m = mbox(p);
    bool stays;
    bool moves = false;
    // Semaphores and waiters change in the engine alone, so a test holds
    // until the step; an interrupt's MBXget only empties a ring further.
    // The semaphore services have the small request words: one range test
    // takes them to their table. A level change is tested next: a yield is
    // a level change, and it runs as often as any put or get.
    const uint32_t word = static_cast<uint32_t>(p.rqst);
    switch (word <= (RQ_OWNER | RQ_SIGNAL)                       ? word
            : cfg::setPriority && word == (RQ_PRIO | RQ_RESET) ? 18u
            : word == RQ_MBX_PUT                               ? 16u
            : word == RQ_MBX_GET                               ? 17u
                                                               : 19u) {
    case 0: {
        // A run for the posts alone, as an interrupt's deferred run: when the
        // first post is a post that readies the first waiter of a semaphore,
        // that pass is the same plain move. What is tested here changes in
        // the engine alone, and a handler writes no queued entry.
        if (!postPending(p)) return QuickPass::none;
        const PostEntry& e = g_PostQueue[p.postRd];
        const SemaDesc* const ps = static_cast<const SemaDesc*>(e.object);
        if (e.request != RQ_SIGNAL || ps->Waiters == nullptr || ps->Value < 0 || ps->Waiters->ToutPrev != nullptr)
            return QuickPass::none;
        OS_PROBE(OS_PROBE_PASS_HEAD);
        takePost(p);
        stays = false;
        moves = true;
        stepSignal(p);
        break;
    }
    // The mutex services have cases of their own, so that their steps are
    // compiled for their request words.
    case RQ_OWNER | RQ_WAIT | RQ_RESET:
        OS_PROBE(OS_PROBE_PASS_HEAD);
        stays = s->Value >= 1 || s->Owner == p.self;
        if (stays) stepWait(p);
        break;
    case RQ_WAIT:
    case RQ_WAIT | RQ_RESET:
        OS_PROBE(OS_PROBE_PASS_HEAD);
        stays = s->Value >= 1 || s->Owner == p.self;
        moves = !stays && p.arg < 0;
        // Two calls, so that each outcome's step is compiled for that outcome.
        if (stays)
            stepWait(p);
        else if (moves)
            stepWait(p);
        break;
    case RQ_OWNER | RQ_SIGNAL:
        OS_PROBE(OS_PROBE_PASS_HEAD);
        stays = s->Waiters == nullptr || s->Value < 0;
        if (stays) stepSignal(p);
        break;
    case RQ_SIGNAL: {
        OS_PROBE(OS_PROBE_PASS_HEAD);
        const TaskDesc* const w = s->Waiters;
        stays = w == nullptr || s->Value < 0;
        moves = !stays && w->ToutPrev == nullptr;
        if (stays)
            stepSignal(p);
        else if (moves)
            stepSignal(p);
        break;
    }
    case 16:  // RQ_MBX_PUT
        OS_PROBE(OS_PROBE_PASS_HEAD);
        stays = s->Waiters == nullptr && m->MbxRd != m->MbxWr;
        if (stays) stepMbxPut(p);
        break;
    case 17: {  // RQ_MBX_GET
        OS_PROBE(OS_PROBE_PASS_HEAD);
        // An interrupt's MBXget may take the message between the test and the get.
        const os::IntState masking = os::intMask();
        stays = s->Waiters == nullptr && ringDown(m, m->MbxRd) != m->MbxWr;
        if (stays) stepMbxGet(p, true);
        os::intRestore(masking);
        break;
    }
    case 18:  // RQ_PRIO | RQ_RESET
        if (!cfg::setPriority) return QuickPass::none;  // no such case then
        OS_PROBE(OS_PROBE_PASS_HEAD);
        // A yield of a ready task. A holder's level change goes on to the
        // owner step and any other to the level prelude: the generic engine's.
        if (p.task->Blocked == nullptr && (!cfg::inheritance || p.task->MtxOwned == nullptr) && rotateLevel(p))
            return quickMoveDone(p);
        stays = false;
        break;
    default:
        return QuickPass::none;
    }
    if (!stays && !moves) {
        headTestPointMade();
        return QuickPass::none;
    }
    if (moves) {
        stepListMove(p, false);
        return quickMoveDone(p);
    }
    if (p.rqst & RQ_OWNER) stepOwner(p);
    p.rqst &= kKeptBits;
    OS_PROBE(OS_PROBE_PASS_END);
    timerServiceFollows(p);
    return QuickPass::stayed;
}

// ---- exit stage ----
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
    // count: a tick between them would have moved RRtick on.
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
// Most tasks are neither a head nor one that ran: one range test for them.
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

[[gnu::always_inline]] inline void switchTo(Pass& p) {
    // Both fields are read together (one load pair); the stack itself only
    // when there is stack information.
    const TaskDesc* const self = p.self;
    const uint32_t* const base = self->StkBase;
    if (self->StkLast && *base != OS_STACK_PATTERN) halt();
    OScontext(p.cand);
    p.postRd = g_PostQueueRd;  // other tasks' calls may have taken posts meanwhile
}

// A suspension requested while the task was not parked is carried out here,
// by the task itself; its call later returns what it would have returned.
[[gnu::always_inline]] inline void deferredSuspension(Pass& p) {
    TaskDesc* r = p.self;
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

// The full test is made with interrupts masked, before the entry is written:
// a better interrupt posting in between would otherwise overwrite the entry
// and carry the write index past the read index unseen.
int32_t post(int32_t request, void* object, intptr_t argument) {
    const os::IntState masking = os::intMask();
    const int32_t wrt = g_PostQueueWrt;
    const int32_t next = (wrt + 1) & kPostMask;
    if (next == g_PostQueueRd) halt();  // 31 pending at most
    PostEntry& e = g_PostQueue[wrt];
    e.argument = argument;
    e.request = request;
    e.object = object;
    g_PostQueueWrt = next;
    os::intRestore(masking);
    OS_PROBE(OS_PROBE_POST);
    G_OSstate[1] = 0;
    return 0;
}

// The end of the exit stage, from the last look at the posts: false when a
// post is to be carried out first or came late. `timeOutSeen`: the call
// inserted no time-out. A task's TimedOut is set only by a time-out its own
// call inserted (or by its own deferred suspension, which adds the result
// so far) and is taken here, so such a call finds it 0 throughout.
[[gnu::always_inline]] inline bool leave(Pass& p, bool timeOutSeen = false) {
    TaskDesc* const self = p.self;
    G_OSstate[4] = 0;
    G_OSstate[3] = 1;
    if (p.rqst != 0 || postPending(p)) {
        p.cand = self;
        return false;
    }
    OS_PROBE(OS_PROBE_EXIT_STAGE);
    if (!timeOutSeen) {
        p.result += self->TimedOut;
        self->TimedOut = 0;
    }
    G_OSstate[2] = 0;
    G_OSstate[3] = 0;
    OS_PROBE(OS_PROBE_FINAL_EXIT);
    if (G_OSstate[4]) {  // an interrupt posted during the exit stage
        G_OSstate[2] = 1;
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

// True when the exit stage of this call has nothing to do before leave():
// no slice to charge, no rotation, no starvation head to switch in, no
// suspension (an uncontended call inserted no time-out). The quick front then
// leaves at once; a tick that comes after this test is one that came after
// the exit stage's round-robin check.
inline bool plainExit(const TaskDesc* self) {
    if (self->SuspRqst != 0) return false;
#if OS_TIME_SLICE
    if (G_OStimCnt != self->RRtick || (sliceUsedUp(self) && self->Next)) return false;
#endif
#if OS_ANTI_STARVE
    if (self->StrvState == STRV_HEAD) return false;
#endif
    return true;
}

enum class Front { done, engine, moved };

// The quick front: an uncontended outcome with a plain exit completes here
// (done). After a plain move the exit stage follows in finishCall, from
// `cand` and `postRd` (moved). Otherwise the generic engine goes on with
// `request`: unchanged when nothing was done, else what the quick pass left;
// the call's other state is then what the engine starts with anyway, since
// an uncontended outcome returns 0, takes no post, leaves no put to carry out
// again and leaves the object and argument to no later step.
[[gnu::always_inline]] inline Front quickFront(int32_t& request, void* object, intptr_t argument, TaskDesc* self,
                                               TaskDesc*& cand, int32_t& postRd) {
    Pass q{request, object, static_cast<TaskDesc*>(object), argument, false, g_PostQueueRd, self, 0, self};
    const QuickPass k = quickPass(q);
    if (k == QuickPass::moved) {
        cand = q.cand;
        postRd = q.postRd;
        return Front::moved;
    }
    if (k == QuickPass::stayed) {
        // A post pending here is leave()'s to find: the engine then takes it
        // from the exit stage, as it does a post that comes during the stage.
        if (q.rqst == 0 && plainExit(self) && leave(q, true)) return Front::done;
        request = q.rqst;  // none, or the timer check
    }
    return Front::engine;
}

// With starvation protection (the pool set) the kernel's text is tight: its
// engine then ends each round in finishCall, the exit stage that follows a
// quick move, instead of a copy of its own with the round-robin and
// starvation steps.
constexpr bool kOneExitStage = cfg::antiStarve;

// A call that finishCall leaves to the engine, as it stands: written just
// before the engine takes it, so never held across a switch. Its request is
// the timer check or none (posts to carry out first, a late post), a
// rotation of the calling task or its deferred suspension; the object, task
// and argument are those of the last two.
struct Handover {
    int32_t rqst;
    int32_t postRd;  // may be ahead of g_PostQueueRd: a rotation comes before it is published
    TaskDesc* cand;
    int32_t result;
};
Handover g_handover;

// finishCall's return when it has left the call to the engine; no call
// returns it.
constexpr int32_t kHandedOver = INT32_MIN;

// A request word with the sign bit, which no request has: the engine goes on
// with the call in g_handover.
constexpr int32_t kTakeHandover = INT32_MIN;

inline void takeHandover(Pass& p) {
    const Handover& h = g_handover;
    p.rqst = h.rqst;
    p.obj = &p.self->Priv;
    p.task = p.self;
    p.arg = -1;
    p.fromPost = false;
    p.postRd = h.postRd;
    p.cand = h.cand;
    p.result = h.result;
}

int32_t finishCall(TaskDesc* cand, int32_t postRd, int32_t result);

// The generic engine: the passes, from the candidate the call has so far,
// then the exit stage, until the call is done. A function of its own, so that
// the quick front does not crowd its registers.
[[gnu::noinline]] int32_t engine(int32_t request, void* object, intptr_t argument, TaskDesc* cand) {
    Pass p{request, object, static_cast<TaskDesc*>(object), argument, false, g_PostQueueRd, cand, 0, G_OStaskNow};
    bool handedOver = request == kTakeHandover;
    for (;;) {
        if (handedOver) takeHandover(p);
        if (p.rqst != 0 || postPending(p)) runPasses(p);
        if constexpr (kOneExitStage) {
            const int32_t result = finishCall(p.cand, p.postRd, p.result);
            if (result != kHandedOver) return result;
            handedOver = true;
        } else {
            if (exitStage(p)) return p.result;
            handedOver = false;
        }
    }
}

// The result of a call after a quick move: 0 so far, and no time-out
// inserted (leave()). The engine passes the result it has, never below 0.
constexpr int32_t kAfterMove = -1;

// The rest of a call after its passes: the timer check, then the exit stage,
// in a function of its own whose few registers cost less than the engine's
// prologue. What is left (the timer check or posts to carry out, a rotation,
// a deferred suspension, a late post) the engine goes on with from where the
// call stands: called by the engine, finishCall returns to it, so that a call
// the engine takes up again and again never deepens the stack.
[[gnu::noinline]] int32_t finishCall(TaskDesc* cand, int32_t postRd, int32_t result) {
    const bool afterMove = result < 0;
    Pass p{0, nullptr, nullptr, 0, false, postRd, cand, afterMove ? 0 : result, nullptr};
    timerServiceFollows(p);
    if (p.rqst == 0 && !postPending(p)) {
        p.self = G_OStaskNow;
        if (exitStage(p, afterMove)) return p.result;
    }
    g_handover = Handover{p.rqst, p.postRd, p.cand, p.result};
    if (!afterMove) return kHandedOver;
    return engine(kTakeHandover, nullptr, 0, nullptr);
}

} // namespace

extern "C" int32_t Velkor(int32_t request, void* object, intptr_t argument) {
    if (os::inInterrupt()) return post(request, object, argument);

    G_OSstate[2] = 1;
    TaskDesc* const self = G_OStaskNow;
    TaskDesc* cand;
    int32_t postRd;
    switch (quickFront(request, object, argument, self, cand, postRd)) {
    case Front::done:
        return 0;
    case Front::moved:
        return finishCall(cand, postRd, kAfterMove);
    default:
        return engine(request, object, argument, self);
    }
}
