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
//
// One translation unit: this file includes the engine's parts (engine/*.h,
// private headers of one concern each) and ends with the call itself. The
// parts share one anchor for the engine's data, inline across steps and take
// the engine's code generation flags from this file: the figures depend on
// GCC seeing them as one unit. Each part includes the parts it uses and
// compiles alone (for editors and tools); the order below is "defined before
// used", which is also the order the definitions take in the unit, not the
// order of the steps in a pass (pass.h). docs/engine.md is the reading guide.
//
// The rule the engine's shapes serve: the common outcome of a test is its
// first branch. The unit is compiled without block reordering
// (-fno-reorder-blocks, kernel/CMakeLists.txt), so the code keeps the
// source's order and the first branch is the fall-through path: swapping an
// if/else, or moving a test, for reading changes the figures. Where a shape is
// kept for the figures alone, its comment says so and its figures are in
// docs/cortex-m3-port.md, "Engine shapes"; run tools/bench before and
// after any change to the code, and tools/same-code after one meant to
// change none.

#include "Velkor_internal.h"

#include <atomic>
#include <cassert>
#include <cstddef>
#include <type_traits>

#include "engine/state.h"      // the engine's data, the working state of a call
#include "engine/postqueue.h"  // posts from interrupt handlers
#include "engine/starve.h"     // round robin and starvation protection
#include "engine/lists.h"      // ready and wait list primitives
#include "engine/timers.h"     // step 1: timer services
#include "engine/mailbox.h"    // step 2: mailbox put, get, refill
#include "engine/task.h"       // steps 2, 3, 5, 6: resume, event set, level, list move
#include "engine/semaphore.h"  // steps 3 and 8: signal, wait, mutex ownership
#include "engine/timeout.h"    // steps 3 and 4: the time-out list
#include "engine/pass.h"       // the step order and the loop of passes
#include "engine/exit.h"       // the exit stage and the switch
#include "engine/quick.h"      // the quick front

// ---- the call: the generic engine and the exit after a quick move ----
namespace {

// With starvation protection (the pool set) the kernel's text is tight: its
// engine then ends each round in finishCall, the exit stage that follows a
// quick move, instead of a copy of its own with the round-robin and
// starvation steps. The shared exit stage frees the room for the pool set's
// quick moves; in the other sets it would cost, so they keep their own copy
// (a shape kept for the figures: see docs/cortex-m3-port.md, "Engine shapes").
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
// the quick front does not crowd its registers; GCC keeps it out of line at
// -Os by itself today (the same figures without the attribute), the attribute
// keeps that from resting on its estimate.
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
// Told apart by the sign, not by -1: a shape kept for the figures.
constexpr int32_t kAfterMove = -1;

// The rest of a call after its passes: the timer check, then the exit stage,
// in a function of its own whose few registers cost less than the engine's
// prologue (a shape kept for the figures, against the engine's own exit: see
// docs/cortex-m3-port.md, "Engine shapes"). What is left (the timer check or posts to carry out, a rotation,
// a deferred suspension, a late post) the engine goes on with from where the
// call stands: called by the engine, finishCall returns to it, so that a call
// the engine takes up again and again never deepens the stack.
[[gnu::noinline]] int32_t finishCall(TaskDesc* cand, int32_t postRd, int32_t result) {
    OS_PROBE_STEP(0);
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

#if OS_CHECK_CALLS
namespace {

#if OS_NAMED_OBJECTS
bool listed(const SemaDesc* list, const SemaDesc* s) {
    for (; list; list = list->ObjNext)
        if (list == s) return true;
    return false;
}
#endif

// Mutexes outside the lists that a task has asked to lock, as many as the
// table holds: a free one is told by it.
constexpr int kLockedMutexes = 16;
const SemaDesc* g_lockedMutexes[kLockedMutexes];
int g_lockedMutexCount;

bool lockedBefore(const SemaDesc* s) {
    const int n = g_lockedMutexCount;
    std::atomic_signal_fence(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        if (g_lockedMutexes[i] == s) return true;
    return false;
}

// From a task only (a handler's lock halts in its post). Entries are only
// appended, each stored before the count that shows it: a task whose call
// is preempted here by another task's may find the other's entry or add the
// same one twice, which costs a place and nothing else. Only the append is
// masked.
void rememberLocked(const SemaDesc* s) {
#if OS_NAMED_OBJECTS
    if (listed(g_MutexList, s)) return;  // told by its list
#endif
    if (lockedBefore(s)) return;
    const os::IntState masking = os::intMask();
    const int n = g_lockedMutexCount;
    if (n < kLockedMutexes) {
        g_lockedMutexes[n] = s;
        std::atomic_signal_fence(std::memory_order_release);
        g_lockedMutexCount = n + 1;
    }
    os::intRestore(masking);
}

// What the kernel can tell of a SemaDesc's kind: a held mutex has an Owner,
// so has one a task has locked before (up to the table's size), a semaphore
// may count above 1, a task's Priv is a semaphore, and the named sets keep
// each kind on a list of its own. A free mutex that was never locked,
// outside the lists (a record of the program's own, a CMSIS-RTOS mutex),
// looks like a semaphore that counts 1: a post counts it past 1, which the
// next lock tells before it takes it, so it never has two holders.
bool knownMutex(const SemaDesc* s) {
    if (s->Owner != nullptr) return true;
    if (s->Value != 1) return false;  // a free mutex counts 1: only then are the lists looked at
#if OS_NAMED_OBJECTS
    if (listed(g_MutexList, s)) return true;
#endif
    return lockedBefore(s);
}
bool knownSemaphore(const SemaDesc* s) {
#if OS_NAMED_OBJECTS
    if (listed(g_SemaList, s)) return true;
#endif
    return s->Value > 1 || s->Name == G_OSprivName;
}

} // namespace

// Out of line: the checked builds pay a call and the checks, the others
// nothing.
[[gnu::noinline]] void os::checkCall(int32_t request, const void* object) {
    if (!inInterrupt()) {
        if (G_OStaskNow == nullptr) halt(OS_HALT_BEFORE_START, nullptr);
#if OS_TIMER_SERVICES
        if (g_timerCallRuns) halt(OS_HALT_CALL_IN_ENGINE, nullptr);
#endif
    }
    // The requests without an object: OSschedule's, the tick's time-out and timer checks.
    if (request == 0 || request == RQ_TOUT_CHECK || request == RQ_TIMSRV) return;
    if (object == nullptr) halt(OS_HALT_NULL_OBJECT, nullptr);
    const auto* const s = static_cast<const SemaDesc*>(object);
    switch (request) {
    case RQ_WAIT:                // SEMwait, TSKsleep
    case RQ_WAIT | kBinaryTake:  // SEMwaitBin
    case RQ_SIGNAL:              // SEMpost
        if (knownMutex(s)) halt(OS_HALT_MUTEX_AS_SEMAPHORE, s);
        break;
    case RQ_OWNER | RQ_WAIT | kMutexTake:  // MTXlock; MTXunlock refuses what its caller does not hold
        if (knownSemaphore(s)) halt(OS_HALT_SEMAPHORE_AS_MUTEX, s);
        if (!inInterrupt()) rememberLocked(s);
        break;
    default:
        break;
    }
}
#endif

extern "C" int32_t Velkor(int32_t request, void* object, intptr_t argument) {
    if constexpr (cfg::checkCalls) os::checkCall(request, object);
    if (os::inInterrupt()) return post(request, object, argument);

    G_OSstate[OS_STATE_ENGINE_WORD] = 1;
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
