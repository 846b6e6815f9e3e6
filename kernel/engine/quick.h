// The quick front: the first pass of a task's call, for the outcomes that
// need no more than one pass.
//
// It completes the uncontended outcomes (a take that succeeds, a post without
// a waiter, a put or get with nobody waiting) and the plain list moves (a
// post that readies its first waiter, a take that starts to wait, a yield)
// with the generic steps themselves, so each outcome is the generic pass's
// outcome; only the selection of the steps and the exit are shorter. Every
// other request, or outcome, it leaves to the generic engine untouched, or
// after its head test point.
//
// Limit: only outcomes of one pass; a time-out to insert or remove, a mutex
// handed over, inheritance and any posted request but the deferred run's
// first signal go to the generic engine.
//
// Private to the engine: one translation unit with Velkor.cpp. It includes
// the parts it uses and compiles alone (tests/kernel/check_engine_parts.sh).

#ifndef VELKOR_ENGINE_QUICK_H
#define VELKOR_ENGINE_QUICK_H

#include "Velkor_internal.h"

#include "engine/state.h"
#include "engine/postqueue.h"
#include "engine/starve.h"
#include "engine/timers.h"
#include "engine/mailbox.h"
#include "engine/task.h"
#include "engine/semaphore.h"
#include "engine/pass.h"
#include "engine/exit.h"

namespace {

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
    // stays as it is, tested without the call (a shape kept for the figures).
    TaskDesc* const t = p.task;
    if (t->StrvState != STRV_OUT || t->Prio > t->StrvPrio) starveAfterMove(t);
#endif
    OS_PROBE(OS_PROBE_PASS_END);
    return QuickPass::moved;  // the timer check follows in finishCall
}

// OSschedule's request word, and the deferred run's after an interrupt:
// nothing but the posts.
constexpr uint32_t kSchedule = 0;

// The quick front's case index of a request word, dense for the jump table.
// The semaphore and mutex words are the small ones and index themselves, so
// one range test takes them to the table; the level change is compared next
// (a yield runs as often as any put or get), then the mailbox words. Every
// other word maps past them, to 19; so does the level change in a set
// without TSKsetPrio, whose case is then every other word's and does nothing.
// Always inlined: left to GCC's estimate, the mapping's call costs eventTest
// its inlining and the pool set's text goes over FreeRTOS's (a shape kept
// for the figures).
[[gnu::always_inline]] constexpr uint32_t quickCase(uint32_t word) {
    return word <= (RQ_OWNER | RQ_SIGNAL)                       ? word
           : cfg::setPriority && word == (RQ_PRIO | kOwnLevel) ? 18u
           : word == RQ_MBX_PUT                               ? 16u
           : word == RQ_MBX_GET                               ? 17u
                                                              : 19u;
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
// Each case tests the outcome with the step's own conditions and then calls
// the generic step, so the stores are the step's: semaphores and waiters
// change in the engine alone, so a test holds until the step; an
// interrupt's MBXget only empties a ring further.
[[gnu::always_inline]] inline QuickPass quickPass(Pass& p) {
    SemaDesc* const s = sema(p);
    MboxDesc* const m = mbox(p);
    bool stays;
    bool moves = false;
    switch (quickCase(static_cast<uint32_t>(p.rqst))) {
    case quickCase(kSchedule): {
        // A run for the posts alone: when the first post is a post that
        // readies the first waiter of a semaphore, runPass makes the same
        // plain move (stepSignal, stepListMove). What is tested here changes
        // in the engine alone, and a handler writes no queued entry.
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
    // compiled for their request words (with the mutex words in the
    // semaphore cases, GCC keeps one shared body, too large for the pool set).
    case quickCase(RQ_OWNER | RQ_WAIT | kMutexTake):  // MTXlock: stepWait's "free or own" branch
        OS_PROBE(OS_PROBE_PASS_HEAD);
        stays = s->Value >= 1 || s->Owner == p.self;
        if (stays) stepWait(p, cfg::checkCalls);
        break;
    case quickCase(RQ_WAIT):            // SEMwait, TSKsleep
    case quickCase(RQ_WAIT | kBinaryTake):  // SEMwaitBin
        // stepWait's "value >= 1" branch, or its wait without a time-out.
        OS_PROBE(OS_PROBE_PASS_HEAD);
        stays = s->Value >= 1 || s->Owner == p.self;
        moves = !stays && p.arg < 0;
        // Two calls, so that each outcome's step is compiled for that outcome
        // (a shape kept for the figures).
        if (stays)
            stepWait(p, cfg::checkCalls);
        else if (moves)
            stepWait(p, cfg::checkCalls);
        break;
    case quickCase(RQ_OWNER | RQ_SIGNAL):  // MTXunlock: stepSignal without a waiter, or of a recursion level
        // A refused unlock (not the holder) goes on to the generic engine,
        // which returns its 1.
        OS_PROBE(OS_PROBE_PASS_HEAD);
        stays = (s->Waiters == nullptr || s->Value < 0) && s->Owner == p.self;
        if (stays) stepSignal(p);
        break;
    case quickCase(RQ_SIGNAL): {  // SEMpost: stepSignal, or its readying of a waiter without a time-out
        OS_PROBE(OS_PROBE_PASS_HEAD);
        const TaskDesc* const w = s->Waiters;
        stays = w == nullptr || s->Value < 0;
        moves = !stays && w->ToutPrev == nullptr;
        if (stays)  // two calls, as for the wait
            stepSignal(p);
        else if (moves)
            stepSignal(p);
        break;
    }
    case quickCase(RQ_MBX_PUT):  // MBXput: stepMbxPut's store into a ring with room, nobody waiting
        OS_PROBE(OS_PROBE_PASS_HEAD);
        stays = s->Waiters == nullptr && m->MbxRd != m->MbxWr;
        if (stays) stepMbxPut(p);
        break;
    case quickCase(RQ_MBX_GET): {  // MBXget: stepMbxGet's take with no writer waiting
        OS_PROBE(OS_PROBE_PASS_HEAD);
        // An interrupt's MBXget may take the message between the test and the get.
        const os::IntState masking = os::intMask();
        stays = s->Waiters == nullptr && ringDown(m, m->MbxRd) != m->MbxWr;
        if (stays) stepMbxGet(p, true);
        os::intRestore(masking);
        break;
    }
    case quickCase(RQ_PRIO | kOwnLevel):                 // TSKsetPrio
        if (!cfg::setPriority) return QuickPass::none;  // every other word's case then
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

} // namespace

#endif  // VELKOR_ENGINE_QUICK_H
