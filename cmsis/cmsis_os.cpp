// The CMSIS-RTOS layer: each call checks its Id and where it is called
// from, then makes one kernel request on the embedded kernel object.
//
// A thread is a ThreadInstDesc whose task is built here the way TSKcreate
// builds a dormant task, without stack pattern or stack check (StkLast 0),
// and started with TSKresume. It begins in CMSIStrampoline, which calls the
// definition's function with the thread's argument and ends the thread for
// good when that returns, as osThreadTerminate does (os::endTask).
//
// Where a call comes from (docs/kernel-api.md has the table): a thread after
// osKernelStart; an interrupt handler, which may make the calls that do not
// wait; before osKernelStart, when only the creations of mutexes, semaphores
// and message queues work (they touch their definition alone); and inside
// the engine, a timer-service callback, from which no call works: its kernel
// request would enter the engine again. Every refused call changes nothing.
//
// Releases and puts from handlers are answered osOK only when the engine
// will carry them out (mbox_isr.h).

#include "cmsis_os.h"
#include "cmsis_ticks.h"
#include "mbox_isr.h"

#include "Velkor_internal.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

// The tag sits in the machine word directly before the embedded object.
static_assert(offsetof(ThreadInstDesc, task) == offsetof(ThreadInstDesc, tag) + sizeof(uintptr_t));
static_assert(offsetof(ThreadInstDesc, tag) == offsetof(ThreadInstDesc, pthread) + sizeof(os_pthread));
static_assert(offsetof(osMutexDef_t, mutex) == offsetof(osMutexDef_t, tag) + sizeof(uintptr_t));
static_assert(offsetof(osSemaphoreDef_t, sema) == offsetof(osSemaphoreDef_t, tag) + sizeof(uintptr_t));
static_assert(offsetof(osMessageQDef_t, mbox) == offsetof(osMessageQDef_t, tag) + sizeof(uintptr_t));
static_assert(std::is_trivial_v<ThreadInstDesc> && std::is_trivial_v<osThreadDef_t>);
static_assert(sizeof(void*) != 4 || offsetof(ThreadInstDesc, task) == 8);
// kernel level = 3 - osPriority covers exactly the static set's seven levels.
static_assert(OS_LEVELS == 7 && 3 - osPriorityIdle == OS_LEVELS - 1 && 3 - osPriorityRealtime == 0);

static_assert(cmsis::msToTicks(2, 5000) == 0 && cmsis::msToTicks(3, 5000) == 1 && cmsis::msToTicks(1000, 5000) == 200);
static_assert(cmsis::msToTicks(5000000, 5000) == 1000000 && cmsis::msToTicks(0xFFFFFFFEu, 5000) == 858993459);

extern "C" {
osMutexDef(G_OSmutex);
}

namespace {

constexpr int32_t kSignalError = INT32_MIN;  // 0x80000000
constexpr uint32_t kAnySignal = 0x7FFFFFFF;   // flags 0 to 30
constexpr uint32_t kLowestLevel = OS_LEVELS - 1;

inline bool inInterrupt() { return G_OSstate[OS_STATE_ISR_WORD] != 0; }

// Inside the engine in thread mode: a timer-service callback. A thread
// outside its own kernel calls never sees the engine's word set (the
// layer's own sample windows set it only just before their request).
inline bool inEngine() { return G_OSstate[OS_STATE_ENGINE_WORD] != 0 && !inInterrupt(); }

// Before osKernelStart there is no kernel to ask; from a timer-service
// callback the request would enter the engine again.
inline bool notNow() { return G_OSstarted == 0 || inEngine(); }

// A creation runs in a thread after osKernelStart, or before it for the
// objects that are their definition alone.
inline bool creationRefused(bool needsKernel) {
    return inInterrupt() || inEngine() || (needsKernel && G_OSstarted == 0);
}

// "A&E" and "Idle" are no definition's record: nothing lies before them.
inline bool kernelTask(const void* id) { return id == &G_AdamEve_s_ || id == &TSKidle_s_; }

inline uintptr_t tagBefore(const void* object) {
    uintptr_t tag;
    std::memcpy(&tag, static_cast<const char*>(object) - sizeof tag, sizeof tag);
    return tag;
}

inline bool tagged(const void* id, uintptr_t tag) { return id != nullptr && !kernelTask(id) && tagBefore(id) == tag; }

template <typename Def, typename Object>
Def* definitionOf(Object* object, size_t offset) {
    return reinterpret_cast<Def*>(reinterpret_cast<char*>(object) - offset);
}

inline ThreadInstDesc* recordOf(TaskDesc* t) {
    return definitionOf<ThreadInstDesc>(t, offsetof(ThreadInstDesc, task));
}

inline osSemaphoreDef_t* semaphoreDefOf(SemaDesc* s) {
    return definitionOf<osSemaphoreDef_t>(s, offsetof(osSemaphoreDef_t, sema));
}

// Terminated or returned from its function (ended for good), or sleeping
// for ever.
inline bool dormant(const TaskDesc* t) {
    return os::ended(t) || (t->Blocked == &t->Priv && t->ToutPrev == nullptr && t->EvtAND == 0);
}

// A definition a thread can be made from: its level inside the ready lists,
// and each instance's stack room for its first frame, at an offset in the
// pool that the arithmetic reaches without overflow.
bool threadDefUsable(const osThreadDef_t* def) {
    if (def == nullptr || (def->tag != TAG_THRDEF_NEW && def->tag != TAG_THRDEF)) return false;
    if (def->tpriority < osPriorityIdle || def->tpriority > osPriorityRealtime) return false;
    const uint32_t size = def->stacksize & ~7u;
    return def->stack != nullptr && def->threads != nullptr && size >= OS_STACK_MIN &&
           static_cast<uint64_t>(def->instances) * size <= INT32_MAX && def->used < def->instances;
}

// Create rule of the three kinds: true when the object may be (re)initialised;
// the tag then is the created one. Any other tag is not a definition.
bool mayInitialise(uintptr_t& tag, uintptr_t fresh, uintptr_t created, bool busy) {
    if (tag == created) return !busy;
    if (tag != fresh) return false;
    tag = created;
    return true;
}

void CMSIStrampoline() {
    TaskDesc* t = G_OStaskNow;
    recordOf(t)->pthread(t->TaskArg);
    os::endTask(t);  // returns only when refused: the thread still holds a mutex
    OSfatal(OS_HALT_ENDED_HOLDING_MUTEX, t);
}

osEvent event(osStatus status) {
    osEvent e;
    std::memset(&e, 0, sizeof e);
    e.status = status;
    return e;
}

// A failed wait: a zero time-out is a failed try, any other an expiry.
inline osStatus waitFailed(uint32_t millisec, osStatus tryFailed, osStatus expired) {
    return millisec == 0 ? tryFailed : expired;
}

} // namespace

extern "C" int32_t OSmsToTicks(uint32_t millisec) {
    if (millisec == osWaitForever) return -1;
    return cmsis::msToTicks(millisec, OS_TICK_PERIOD_US);
}

extern "C" SemaDesc* OSstaticMutex(void) { return osMutexCreate(osMutex(G_OSmutex)); }

// ---- kernel start, threads ----

extern "C" osStatus osKernelStart(osThreadDef_t* thread_def, void* argument) {
    if (inInterrupt()) return osErrorISR;
    if (G_OSstarted != 0) return osErrorOS;
    // Checked before the start: a main thread that cannot be made would leave
    // the program to "Idle" alone.
    if (!threadDefUsable(thread_def)) return osErrorParameter;
    OSstart();
    osThreadCreate(thread_def, argument);
    for (;;) TSKsleep(-1);
}

extern "C" osThreadId osThreadCreate(osThreadDef_t* def, void* argument) {
    if (creationRefused(true) || !threadDefUsable(def)) return nullptr;
    if (def->tag == TAG_THRDEF_NEW) {
        const int32_t wasEnabled = OSintCtrl(0);
        if (def->tag == TAG_THRDEF_NEW) {  // two first uses prepare the records once
            def->tag = TAG_THRDEF;
            for (uint32_t i = 0; i < def->instances; ++i) {
                def->threads[i].tag = TAG_THRINST_NEW;
                def->threads[i].pthread = def->pthread;
            }
        }
        OSintCtrl(wasEnabled);
    }

    const int32_t wasEnabled = OSintCtrl(0);
    const uint32_t n = def->used;
    const bool free = n < def->instances;
    if (free) def->used = n + 1;
    OSintCtrl(wasEnabled);
    if (!free) return nullptr;

    ThreadInstDesc& record = def->threads[n];
    TaskDesc* t = &record.task;
    std::memset(t, 0, sizeof *t);
    const uint32_t size = def->stacksize & ~7u;
    t->SPsave = OSstack(static_cast<char*>(def->stack) + n * size, static_cast<int32_t>(size), CMSIStrampoline);
    t->Prio = 3 - def->tpriority;
    t->Name = def->name;
    t->Priv.Name = G_OSprivName;
    t->Priv.Waiters = t;  // dormant until the resume below
    t->Blocked = &t->Priv;
    t->TaskArg = argument;
    record.tag = TAG_THRINST;  // valid only once the task is complete
    OS_CHECK_TRACK_TASK(t);
    TSKresume(t);
    return t;
}

extern "C" osStatus osThreadSetPriority(osThreadId id, osPriority priority) {
    if (!tagged(id, TAG_THRINST)) return osErrorParameter;
    if (dormant(id)) return osErrorResource;
    if (inInterrupt()) return osErrorISR;
    if (notNow()) return osErrorOS;
    const uint32_t level = 3u - static_cast<uint32_t>(priority);  // wraps: no overflow for any priority
    if (level > kLowestLevel) return osErrorValue;
    return TSKsetPrio(id, static_cast<int32_t>(level)) == 0 ? osOK : osErrorValue;
}

// Ends the thread at once, wherever it is: its waits end with it (it takes
// no token, message, mutex or signal afterwards) and it never runs again. A
// thread that holds a mutex is not ended: its waiters would wait for ever.
extern "C" osStatus osThreadTerminate(osThreadId id) {
    if (!tagged(id, TAG_THRINST)) return osErrorParameter;
    if (dormant(id)) return osErrorResource;
    if (inInterrupt()) return osErrorISR;
    if (notNow()) return osErrorOS;
    return os::endTask(id) == 0 ? osOK : osErrorResource;
}

extern "C" osStatus osDelay(uint32_t millisec) {
    if (inInterrupt()) return osErrorISR;
    if (notNow()) return osErrorOS;
    const int32_t ticks = OSmsToTicks(millisec);
    if (ticks != 0) TSKsleep(ticks);
    return osEventTimeout;
}

// ---- signals ----

extern "C" int32_t osSignalSet(osThreadId id, int32_t signals) {
    if (!tagged(id, TAG_THRINST) || dormant(id) || signals < 0 || notNow()) return kSignalError;
    const int32_t wasEnabled = OSintCtrl(0);
    const int32_t previous = static_cast<int32_t>(id->EvtRcv | id->EvtPend);
    OSintCtrl(wasEnabled);
    EVTset(id, static_cast<uint32_t>(signals));
    return previous;
}

extern "C" osEvent osSignalWait(int32_t signals, uint32_t millisec) {
    if (signals < 0) return event(osErrorValue);
    if (inInterrupt()) return event(osErrorISR);
    if (notNow()) return event(osErrorOS);
    const int32_t ticks = OSmsToTicks(millisec);
    TaskDesc* self = G_OStaskNow;
    const uint32_t mask = signals == 0 ? kAnySignal : static_cast<uint32_t>(signals);
    self->Priv.Value = 0;
    self->EvtOR = signals == 0 ? kAnySignal : 0;
    self->EvtAND = mask;
    if (EVTwait(ticks) != 0) return event(waitFailed(millisec, osOK, osEventTimeout));

    // The kernel hands over every pending flag; the ones not asked for go
    // back to the pending set, where a later wait finds them.
    const int32_t wasEnabled = OSintCtrl(0);
    const uint32_t all = self->EvtRcv | self->EvtPend;
    const uint32_t got = all & mask;
    self->EvtPend = all & ~got;
    self->EvtRcv = 0;
    OSintCtrl(wasEnabled);
    osEvent e = event(osEventSignal);
    e.value.signals = static_cast<int32_t>(got);
    return e;
}

// ---- mutexes ----

extern "C" osMutexId osMutexCreate(osMutexDef_t* def) {
    if (def == nullptr || creationRefused(false)) return nullptr;
    SemaDesc* m = &def->mutex;
    // A held mutex stays on its owner's chain of held mutexes: never reset it.
    if (!mayInitialise(def->tag, TAG_MTX_NEW, TAG_MTX, m->Waiters != nullptr || m->Owner != nullptr)) return nullptr;
    std::memset(m, 0, sizeof *m);
    m->Value = 1;
    m->Name = def->name;
    return m;
}

extern "C" osStatus osMutexWait(osMutexId id, uint32_t millisec) {
    if (!tagged(id, TAG_MTX)) return osErrorParameter;
    if (inInterrupt()) return osErrorISR;
    if (notNow()) return osErrorOS;
    if (MTXlock(id, OSmsToTicks(millisec)) == 0) return osOK;
    return waitFailed(millisec, osErrorResource, osErrorTimeoutResource);
}

extern "C" osStatus osMutexRelease(osMutexId id) {
    if (!tagged(id, TAG_MTX)) return osErrorParameter;
    if (inInterrupt()) return osErrorISR;
    if (notNow()) return osErrorOS;
    return MTXunlock(id) == 0 ? osOK : osErrorResource;  // the holder's unlock only
}

// ---- semaphores ----

extern "C" osSemaphoreId osSemaphoreCreate(osSemaphoreDef_t* def, int32_t count) {
    if (def == nullptr || count < 0 || creationRefused(false)) return nullptr;
    SemaDesc* s = &def->sema;
    if (!mayInitialise(def->tag, TAG_SEM_NEW, TAG_SEM, s->Waiters != nullptr)) return nullptr;
    std::memset(s, 0, sizeof *s);
    s->Value = count;
    s->Name = def->name;
    def->max = count;
    return s;
}

extern "C" int32_t osSemaphoreWait(osSemaphoreId id, uint32_t millisec) {
    if (!tagged(id, TAG_SEM) || inInterrupt() || notNow()) return -1;
    const int32_t ticks = OSmsToTicks(millisec);
    const int32_t max = semaphoreDefOf(id)->max;
    // From here no interrupt exit runs the engine: posts wait for the request
    // below, so the sample and the wait are one step against interrupts.
    G_OSstate[OS_STATE_ENGINE_WORD] = 1;
    if (id->Value > max) id->Value = max;  // a SEMpost of the kernel's own, past the layer
    const int32_t before = id->Value;
    const int32_t r = SEMwait(id, ticks);
    if (before != 0) return before;
    return r == 0 ? 1 : 0;
}

namespace {
// The semaphore whose release a thread is carrying into the engine: while
// an engine call is under way, a handler counts that token as landing
// before its own. Still set after the request has run, while the releasing
// thread is switched away inside it, it can only make a handler refuse
// early, and only while some engine call runs.
SemaDesc* volatile g_releaseUnderWay;
} // namespace

// Answered osOK only when the token will count: the tokens that may still
// land (the count, the releases handlers have queued, a thread's release on
// its way into the engine) are judged against the maximum, with interrupts
// masked. A thread's release marks the engine as under way until its
// request runs, so that no interrupt exit runs the engine before it.
extern "C" osStatus osSemaphoreRelease(osSemaphoreId id) {
    if (!tagged(id, TAG_SEM)) return osErrorParameter;
    if (notNow()) return osErrorOS;
    const bool fromHandler = inInterrupt();
    const int32_t wasEnabled = OSintCtrl(0);
    const bool threadsOnItsWay = g_releaseUnderWay == id && G_OSstate[OS_STATE_ENGINE_WORD] != 0;
    const int32_t mayLand = id->Value + mboxisr::queuedFor(id, RQ_SIGNAL, RQ_SIGNAL) + (threadsOnItsWay ? 1 : 0);
    const bool room = mayLand < semaphoreDefOf(id)->max;
    if (room) {
        if (fromHandler) {
            SEMpost(id);  // queued
        } else {
            g_releaseUnderWay = id;
            G_OSstate[OS_STATE_ENGINE_WORD] = 1;
        }
    }
    OSintCtrl(wasEnabled);
    if (!room) return osErrorResource;
    if (!fromHandler) {
        SEMpost(id);
        g_releaseUnderWay = nullptr;
    }
    return osOK;
}

// ---- message queues ----

extern "C" osMessageQId osMessageCreate(osMessageQDef_t* def, osThreadId /*thread_id*/) {
    // A ring of queue_sz + 1 words; with none, reader and writer never meet.
    if (def == nullptr || def->pool == nullptr || def->queue_sz == 0 || def->queue_sz >= INT32_MAX) return nullptr;
    if (creationRefused(false)) return nullptr;
    MboxDesc* m = &def->mbox;
    if (!mayInitialise(def->tag, TAG_MSGQ_NEW, TAG_MSGQ, m->Sema.Waiters != nullptr)) return nullptr;
    std::memset(m, 0, sizeof *m);
    m->MbxBuf = def->pool;
    m->MbxSize = static_cast<int32_t>(def->queue_sz);
    m->MbxRd = 0;
    m->MbxWr = m->MbxSize;  // empty
    m->Sema.Name = def->name;
    m->Name = def->name;
    OS_CHECK_TRACK_MBOX(m);
    return m;
}

extern "C" osStatus osMessagePut(osMessageQId id, uintptr_t info, uint32_t millisec) {
    if (!tagged(id, TAG_MSGQ)) return osErrorParameter;
    if (notNow()) return osErrorOS;
    const intptr_t message = static_cast<intptr_t>(info);
    // The engine would drop a queued put that finds the ring full after this
    // call has returned: refuse it here instead. The time-out is ignored.
    if (inInterrupt()) return mboxisr::putFromInterrupt(id, message) ? osOK : osErrorResource;
    if (MBXput(id, message, OSmsToTicks(millisec)) == 0) return osOK;
    return waitFailed(millisec, osErrorResource, osErrorTimeoutResource);
}

extern "C" osEvent osMessageGet(osMessageQId id, uint32_t millisec) {
    if (!tagged(id, TAG_MSGQ)) return event(osErrorParameter);
    if (notNow()) return event(osErrorOS);
    intptr_t message = 0;
    if (MBXget(id, &message, OSmsToTicks(millisec)) != 0) return event(waitFailed(millisec, osOK, osEventTimeout));
    osEvent e = event(osEventMessage);
    e.value.v = static_cast<uintptr_t>(message);
    return e;
}
