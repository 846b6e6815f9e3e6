// The invariant checker (see Velkor_check.h). It reads the kernel's state
// with interrupts masked, so that no handler moves a mailbox index or queues
// a post while it looks, and reports the first invariant it finds broken.
// Also the empty default of the probe kernels' engine test points.
#include "Velkor_check.h"

#include "Velkor_internal.h"

#if OS_CHECK_INVARIANTS

namespace {

// Longer than any list a test builds: a walk that gets this far loops.
constexpr int kWalkLimit = 1024;
constexpr int kTracked = 64;

TaskDesc* g_trackedTasks[kTracked];
int g_trackedTaskCount;
MboxDesc* g_trackedMboxes[kTracked];
int g_trackedMboxCount;

[[noreturn]] void broken(const char* what) { OScheckFailed(what); }

inline void require(bool holds, const char* what) {
    if (!holds) broken(what);
}

template <typename T>
bool addOnce(T** set, int& count, T* item) {
    if (item == nullptr) return false;
    for (int i = 0; i < count; ++i)
        if (set[i] == item) return false;
    if (count == kTracked) return false;  // more than a test builds: the rest goes unchecked
    set[count++] = item;
    return true;
}

// What one check can see: every task and mailbox it has found.
struct Seen {
    TaskDesc* tasks[kTracked];
    int taskCount = 0;
    MboxDesc* mboxes[kTracked];
    int mboxCount = 0;
    void task(TaskDesc* t) { addOnce(tasks, taskCount, t); }
};

bool postsPending() { return g_PostQueueRd != g_PostQueueWrt; }

// Ready lists: linked both ways, the first task's Tail names the last, every
// task ready at the level of its list.
void checkReadyLists(Seen& seen) {
    for (int32_t level = 0; level < OS_LEVELS; ++level) {
        TaskDesc* first = g_TaskRdy[level];
        if (first == nullptr) continue;
        TaskDesc* last = first;
        int n = 0;
        for (TaskDesc* t = first; t; t = t->Next) {
            require(++n < kWalkLimit, "a ready list does not end");
            require(t->Blocked == nullptr, "a task on a ready list is blocked");
            require(t->Prio == level, "a task sits on the ready list of another level");
            if (t != first) require(t->Prev == last, "a ready list's Prev link is wrong");
            last = t;
            seen.task(t);
        }
        require(first->Tail == last, "a ready list's Tail does not name its last task");
    }
}

bool onReadyList(const TaskDesc* task) {
    int n = 0;
    for (const TaskDesc* t = g_TaskRdy[task->Prio]; t && n < kWalkLimit; t = t->Next, ++n)
        if (t == task) return true;
    return false;
}

// A wait list: better level first (arrival within a level cannot be seen
// afterwards), every task blocked on the list's object, linked back.
bool checkWaitList(const SemaDesc* o, const TaskDesc* member) {
    bool found = false;
    const TaskDesc* prev = nullptr;
    int n = 0;
    for (const TaskDesc* t = o->Waiters; t; t = t->Next) {
        require(++n < kWalkLimit, "a wait list does not end");
        require(t->Blocked == o, "a task on a wait list is blocked on another object");
        if (prev) {
            require(t->Prev == prev, "a wait list's Prev link is wrong");
            require(prev->Prio <= t->Prio, "a wait list is not ordered by level");
        }
        if (t == member) found = true;
        prev = t;
    }
    return found;
}

void checkTimeOutList(Seen& seen) {
    const TaskDesc* prev = nullptr;
    int n = 0;
    for (TaskDesc* t = g_TimeOutList; t; t = t->ToutNext) {
        require(++n < kWalkLimit, "the time-out list does not end");
        require(t->ToutPrev != nullptr, "a task on the time-out list has no ToutPrev");
        require(t->Blocked != nullptr, "a ready task is on the time-out list");
        require(t->TimedOut == 1, "a task on the time-out list has TimedOut clear");
        if (prev) {
            require(t->ToutPrev == prev, "the time-out list's ToutPrev link is wrong");
            require(os::tickDiff(t->ToutExpiry, prev->ToutExpiry) >= 0, "the time-out list is not ordered by expiry");
        }
        prev = t;
        seen.task(t);
    }
}

bool onTimeOutList(const TaskDesc* task) {
    int n = 0;
    for (const TaskDesc* t = g_TimeOutList; t && n < kWalkLimit; t = t->ToutNext, ++n)
        if (t == task) return true;
    return false;
}

// A held mutex is on its owner's chain, once; a free one has Value 1 and
// nobody waiting for it.
void checkMutex(const SemaDesc* m) {
    if (m->Owner == nullptr) {
        require(m->Value == 1, "a free mutex does not have Value 1");
        require(m->Waiters == nullptr, "tasks wait on a free mutex");
        return;
    }
    require(m->Value <= 0, "a held mutex has a positive Value");
    int onChain = 0, n = 0;
    for (const SemaDesc* q = m->Owner->MtxOwned; q; q = q->MtxNext) {
        require(++n < kWalkLimit, "a held-mutex chain does not end");
        if (q == m) ++onChain;
    }
    require(onChain == 1, "a held mutex is not once on its owner's chain");
}

void checkTask(TaskDesc* t) {
    require(t->Prio >= 0 && t->Prio < OS_LEVELS, "a task's level is out of range");
    require((t->ToutPrev != nullptr) == onTimeOutList(t), "ToutPrev does not tell whether a task is on the time-out list");
    require(t->Priv.Value >= 0, "a task's Priv has a negative Value");
    if (t->Blocked == nullptr) {
        require(onReadyList(t), "a ready task is on no ready list");
        require(t->Priv.Waiters == nullptr, "a ready task still waits on its Priv");
    } else {
        require(checkWaitList(t->Blocked, t), "a blocked task is not on its object's wait list");
        if (t->Blocked == &t->Priv) require(t->Priv.Waiters == t && t->Next == nullptr, "a task's Priv holds other waiters");
    }
    int n = 0;
    for (SemaDesc* m = t->MtxOwned; m; m = m->MtxNext) {
        require(++n < kWalkLimit, "a held-mutex chain does not end");
        require(m->Owner == t, "a mutex on a task's chain has another owner");
        checkMutex(m);
    }
    if (t->Blocked && t->Blocked->Owner) checkMutex(t->Blocked);
#if OS_ANTI_STARVE
    int queued = 0;
    n = 0;
    for (const TaskDesc* q = g_StrvList; q && n < kWalkLimit; q = q->StrvNext, ++n)
        if (q == t) ++queued;
    require((t->StrvState != STRV_OUT) == (queued == 1), "StrvState does not tell whether a task is on the starvation queue");
#endif
}

// A mailbox: indices in range, a header that never counts, and waiters only
// on a full ring (writers) or an empty one (readers) once no refill is queued.
void checkMbox(const MboxDesc* m) {
    require(m->MbxRd >= 0 && m->MbxRd <= m->MbxSize && m->MbxWr >= 0 && m->MbxWr <= m->MbxSize,
            "a mailbox index is out of range");
    require(m->Sema.Value == 0 && m->Sema.Owner == nullptr, "a mailbox header counts or has an owner");
    if (m->Sema.Waiters == nullptr || postsPending()) return;
    const bool full = m->MbxRd == m->MbxWr;
    const bool empty = (m->MbxRd - 1 < 0 ? m->MbxSize : m->MbxRd - 1) == m->MbxWr;
    require(full || empty, "tasks wait on a mailbox that is neither full nor empty");
}

#if OS_ANTI_STARVE
void checkStarvationQueue() {
    const TaskDesc* prev = nullptr;
    int n = 0;
    for (const TaskDesc* t = g_StrvList; t; t = t->StrvNext) {
        require(++n < kWalkLimit, "the starvation queue does not end");
        require(t->Blocked == nullptr, "a blocked task is on the starvation queue");
        if (prev == nullptr) {
            require(t->StrvState >= STRV_HEAD, "the starvation queue's head is not in a head state");
        } else {
            require(t->StrvState == STRV_QUEUED || t->StrvState == STRV_LEAVE,
                    "a task behind the starvation queue's head is in a head state");
            require(t->StrvPrev == prev, "the starvation queue's StrvPrev link is wrong");
        }
        prev = t;
    }
    if (g_StrvList) require(g_StrvList->StrvTail == prev, "the starvation queue's StrvTail does not name its last task");
}
#endif

#if OS_TIMER_SERVICES
void checkTimerList() {
    const TimSrvDesc* prev = nullptr;
    int n = 0;
    for (const TimSrvDesc* e = g_TimSrvList; e; e = e->TsNext) {
        require(++n < kWalkLimit, "the timer-service list does not end");
        require(e->TsPrev != nullptr, "a listed timer entry has no TsPrev");
        if (prev) {
            require(e->TsPrev == prev, "the timer-service list's TsPrev link is wrong");
            require(os::tickDiff(e->TsExpiry, prev->TsExpiry) >= 0, "the timer-service list is not ordered by expiry");
        }
        prev = e;
    }
}
#endif

void collect(Seen& seen) {
#if OS_NAMED_OBJECTS
    int n = 0;
    for (TaskDesc* t = g_TaskList; t; t = t->TaskNext) {
        require(++n < kWalkLimit, "g_TaskList does not end");
        seen.task(t);
    }
    n = 0;
    for (MboxDesc* m = g_MboxList; m; m = m->ObjNext) {
        require(++n < kWalkLimit, "g_MboxList does not end");
        addOnce(seen.mboxes, seen.mboxCount, m);
    }
    n = 0;
    for (const SemaDesc* s = g_MutexList; s; s = s->ObjNext) {
        require(++n < kWalkLimit, "g_MutexList does not end");
        checkMutex(s);
    }
    n = 0;
    for (const SemaDesc* s = g_SemaList; s; s = s->ObjNext) {
        require(++n < kWalkLimit, "g_SemaList does not end");
        require(s->Value >= 0 && s->Owner == nullptr, "a semaphore has a negative count or an owner");
    }
#endif
#if OS_ALLOC == OS_ALLOC_STATIC
    seen.task(G_AdamEve);
#endif
    seen.task(TSKidle);
    seen.task(G_OStaskNow);
    for (int i = 0; i < g_trackedTaskCount; ++i) seen.task(g_trackedTasks[i]);
    for (int i = 0; i < g_trackedMboxCount; ++i) addOnce(seen.mboxes, seen.mboxCount, g_trackedMboxes[i]);
}

} // namespace

extern "C" void OScheckTrackTask(TaskDesc* task) { addOnce(g_trackedTasks, g_trackedTaskCount, task); }
extern "C" void OScheckTrackMbox(MboxDesc* mbox) { addOnce(g_trackedMboxes, g_trackedMboxCount, mbox); }

extern "C" void OScheckKernel(void) {
    const int32_t wasEnabled = OSintCtrl(0);
    require(G_OSstate[OS_STATE_ENGINE_WORD] == 0 && G_OSstate[OS_STATE_EXIT_WORD] == 0, "the engine's state words are set after its final exit");
    static Seen seen;  // too large for a small task stack; the checker never runs twice at once
    seen = Seen{};
    collect(seen);
    checkReadyLists(seen);
    checkTimeOutList(seen);
    for (int i = 0; i < seen.taskCount; ++i) checkTask(seen.tasks[i]);
    for (int i = 0; i < seen.mboxCount; ++i) checkMbox(seen.mboxes[i]);
#if OS_ANTI_STARVE
    checkStarvationQueue();
#endif
#if OS_TIMER_SERVICES
    checkTimerList();
#endif
    TaskDesc* const running = G_OStaskNow;
    require(running->Blocked == nullptr, "the running task is not ready");
    int32_t best = 0;
    while (best < OS_LEVELS && g_TaskRdy[best] == nullptr) ++best;
    require(best < OS_LEVELS && g_TaskRdy[best] == running, "the running task is not the first of the best ready level");
    if (TSKidle) require(TSKidle->Blocked == nullptr && TSKidle->Prio == cfg::idleLevel, "Idle is not ready at the idle level");
    OSintCtrl(wasEnabled);
}

#endif

#ifdef OS_TEST_PROBES
// A program that links a probe kernel for its checker alone needs no test
// points of its own; the kernel suite defines OSprobe to inject interrupts
// and OSprobeStep to follow the engine's steps.
extern "C" __attribute__((weak)) void OSprobe(int32_t) {}
extern "C" __attribute__((weak)) void OSprobeStep(const char*, int32_t) {}
#endif
