// The pass: the order of the steps and the loop of passes.
//
// Within a pass the steps run in a fixed order, each only when its bit is set
// at that moment; a step may add bits for a later step of the same pass or
// for the next pass (kKeptBits) and may change the object and the task that
// later steps act on. A pass first takes its own request, else the put to
// carry out again, else the oldest post.
//
//   1  RQ_TIMSRV                        stepTimerService   timers.h
//   2  RQ_MBX_PUT / RQ_MBX_GET          stepMbxPut/Get     mailbox.h
//      RQ_RESUME                        stepResume         task.h
//   3  RQ_SIGNAL / RQ_WAIT              stepSignal/Wait    semaphore.h
//      RQ_EVENT                         stepEventSet       task.h
//      RQ_TOUT_CHECK                    stepTimeOutCheck   timeout.h
//   4  RQ_TOUT_REMOVE / RQ_TOUT_INSERT  stepTimeOutRemove/Insert  timeout.h
//   5  RQ_PRIO                          stepPrioPrelude    task.h
//   6  RQ_TO_WAIT / RQ_TO_READY         stepListMove       task.h
//   7  RQ_STARVE                        stepStarve         starve.h
//   8  RQ_OWNER                         stepOwner          semaphore.h
//
// Limit: within stages 2 and 3 at most one step runs in a pass; a request
// needing two of them is carried on by the bits a step adds.
//
// Private to the engine: one translation unit with Velkor.cpp. It includes
// the parts it uses and compiles alone (tests/kernel/check_engine_parts.sh).

#ifndef VELKOR_ENGINE_PASS_H
#define VELKOR_ENGINE_PASS_H

#include "Velkor_internal.h"

#include "engine/state.h"
#include "engine/postqueue.h"
#include "engine/starve.h"
#include "engine/timers.h"
#include "engine/mailbox.h"
#include "engine/task.h"
#include "engine/semaphore.h"
#include "engine/timeout.h"

namespace {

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

// The steps of one pass, a stage at a time: each stage is skipped on one test
// when the word has none of its bits, and the pass ends as soon as the word
// is empty, since every step needs a bit of its own (a shape kept for the
// figures).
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
    OS_PROBE_STEP(p.rqst);
    headTestPoint();
    const bool ownWork = p.rqst != 0;
    takePosts(p);
    if (p.rqst != 0) runSteps(p, !ownWork);
    p.rqst &= kKeptBits;
    OS_PROBE(OS_PROBE_PASS_END);
}

// Runs passes until nothing is kept and nothing is posted.
void runPasses(Pass& p) {
    do {
        runPass(p);
        timerServiceFollows(p);
    } while (p.rqst != 0 || postPending(p) || g_putAgain.entry.request != 0);
}

} // namespace

#endif  // VELKOR_ENGINE_PASS_H
