// The engine's data and the working state of one engine call.
//
// The globals are C-visible: the port, the tick, the checker and the tools
// read them by these names. A call's state lives in one Pass passed by
// reference from step to step; the steps read and write only what their
// request bits say, so the fields other than `rqst` and `cand` carry
// meaning only for the step a bit names.
//
// Limit: one engine call runs at a time; beyond the few masked windows the
// globals are not guarded, and interrupt handlers only post.
//
// Private to the engine: one translation unit with Velkor.cpp. It includes
// the parts it uses and compiles alone (tests/kernel/check_engine_parts.sh).

#ifndef VELKOR_ENGINE_STATE_H
#define VELKOR_ENGINE_STATE_H

#include "Velkor_internal.h"

#include <cstddef>
#include <type_traits>

extern "C" {
volatile int32_t G_OSstate[OS_STATE_WORDS];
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
#if OS_ALLOC == OS_ALLOC_STATIC
SemaDesc g_EndedTasks = {nullptr, nullptr, nullptr, "Ended", nullptr, 0};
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

// Bits that survive the end of a pass; every other bit is dropped there. A
// level change is requested across passes by the owner step (inheritance)
// and by the starvation step.
constexpr int32_t kKeptBits =
    RQ_TOUT_CHECK | (cfg::inheritance || cfg::antiStarve ? RQ_PRIO : 0) | (cfg::antiStarve ? RQ_STARVE : 0);

// RQ_RESET is a modifier whose meaning depends on the bits it comes with,
// and RQ_SIGNAL at the owner step is not a signal: one name per meaning,
// used where the bit is tested or set (the words of kernel/Velkor.h keep
// the plain bits). Enumerators rather than constexpr variables, which an
// unoptimised build keeps in storage (the host objects would then differ).
enum : int32_t {
    kBinaryTake = RQ_RESET,       // RQ_WAIT: a take leaves the count at 0 (SEMwaitBin)
    kMutexTake = RQ_RESET,        // RQ_OWNER | RQ_WAIT: MTXlock's word; a mutex counts 1 at most,
                                  // so stepWait's binary take changes nothing for it
    kSuspend = RQ_RESET,          // RQ_RESUME: a suspension, not a resume (TSKsuspend)
    kEnd = RQ_TOUT_REMOVE,        // RQ_RESUME: the task ends for good (os::endTask, static set)
    kRefill = RQ_RESET,           // RQ_MBX_GET: a handler's get made room (MBXrefill)
    kOwnLevel = RQ_RESET,         // RQ_PRIO: the new level is the task's own (TSKsetPrio), not
                                  // one lent by inheritance or a starvation raise
    kRemovedBySignal = RQ_RESET,  // RQ_TOUT_REMOVE: the wait ended by a signal or an event, not
                                  // by its expiry (TimedOut becomes 0)
    kActOnHolder = RQ_SIGNAL,     // RQ_OWNER: the owner step acts on the mutex's holder, not on
                                  // the task in hand
};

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

inline SemaDesc* sema(const Pass& p) { return static_cast<SemaDesc*>(p.obj); }
inline MboxDesc* mbox(const Pass& p) { return static_cast<MboxDesc*>(p.obj); }

[[noreturn]] inline void halt(OShaltReason reason, const void* object) { OSfatal(reason, object); }

} // namespace

#endif  // VELKOR_ENGINE_STATE_H
