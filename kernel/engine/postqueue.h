// The post queue: the requests interrupt handlers hand to the engine.
//
// Contract: a handler's post writes only the entry at g_PostQueueWrt and
// then moves the write index, with interrupts masked from the full test to
// that store; the engine alone takes entries and writes g_PostQueueRd, and
// may void a queued entry (request 0). A call takes posts through its own
// copy of the read index and publishes it in the exit stage.
// Limit: OS_POST_QUEUE - 1 entries pending; one more halts the system, as
// does a request that acts on the caller (kCallerOnly).
//
// Private to the engine: one translation unit with Velkor.cpp. It includes
// the parts it uses and compiles alone (tests/kernel/check_engine_parts.sh).

#ifndef VELKOR_ENGINE_POSTQUEUE_H
#define VELKOR_ENGINE_POSTQUEUE_H

#include "Velkor_internal.h"

#include "engine/state.h"

namespace {

constexpr int32_t kPostMask = OS_POST_QUEUE - 1;
static_assert((OS_POST_QUEUE & kPostMask) == 0);

// A mailbox put to carry out again in the next pass, before any post. It is
// set in one pass and taken at the head of the next, and the exit stage (the
// only place a call is switched away) comes after a pass that took it: it is
// never held across a switch, so one serves every call; in every call's
// Pass instead, its four words would cost every call (a shape kept for the
// figures).
struct PutAgain {
    PostEntry entry;
    bool fromPost;
};
PutAgain g_putAgain;

inline bool postPending(const Pass& p) { return p.postRd != g_PostQueueWrt; }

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
    if (g_putAgain.entry.request != 0) {  // rare: a put that met writers on a ring with room
        p.rqst = g_putAgain.entry.request;
        p.obj = g_putAgain.entry.object;
        p.arg = g_putAgain.entry.argument;
        p.fromPost = g_putAgain.fromPost;
        g_putAgain.entry.request = 0;
    }
    while (p.rqst == 0 && postPending(p)) takePost(p);
}

// Requests that act on the calling task (a take, a lock or an unlock, a
// sleep, an event wait): from a handler that is whichever task it
// interrupted, so they stop the system there, before anything is queued.
constexpr int32_t kCallerOnly = RQ_WAIT | RQ_OWNER;

// The full test is made with interrupts masked, before the entry is written:
// a better interrupt posting in between would otherwise overwrite the entry
// and carry the write index past the read index unseen. The test of the
// request sits in the same window: ahead of the masking it costs every task
// call a register move at the engine's entry.
int32_t post(int32_t request, void* object, intptr_t argument) {
    const os::IntState masking = os::intMask();
    const int32_t wrt = g_PostQueueWrt;
    const int32_t next = (wrt + 1) & kPostMask;
    if (next == g_PostQueueRd) halt(OS_HALT_POST_QUEUE_FULL, nullptr);  // 31 pending at most
    if (request & kCallerOnly) halt(OS_HALT_WAIT_IN_HANDLER, nullptr);
    PostEntry& e = g_PostQueue[wrt];
    e.argument = argument;
    e.request = request;
    e.object = object;
    g_PostQueueWrt = next;
    os::intRestore(masking);
    OS_PROBE(OS_PROBE_POST);
    OS_PROBE_STEP(request);
    G_OSstate[OS_STATE_NOPOST_WORD] = 0;
    return 0;
}

} // namespace

#endif  // VELKOR_ENGINE_POSTQUEUE_H
