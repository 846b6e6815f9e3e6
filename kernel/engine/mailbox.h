// The mailbox steps: put, get and refill (step 2 of the pass).
//
// A mailbox is a semaphore header (its wait list) and a ring of MbxSize + 1
// slots that counts down. The engine alone puts; an interrupt handler's
// MBXget takes a message without the engine, so the ring is read with
// interrupts masked and written slot first, index last.
// Limit: an interrupt's put into a full ring is dropped.
//
// Private to the engine: one translation unit with Velkor.cpp. It includes
// the parts it uses and compiles alone (tests/kernel/check_engine_parts.sh).

#ifndef VELKOR_ENGINE_MAILBOX_H
#define VELKOR_ENGINE_MAILBOX_H

#include "Velkor_internal.h"

#include <atomic>

#include "engine/state.h"
#include "engine/postqueue.h"

namespace {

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
        if (g_PostQueue[i].request == (RQ_MBX_GET | kRefill) && g_PostQueue[i].object == m) {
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
// Inlined, as ringStore is: left to GCC, this one went out of line with the
// Pass (a shape kept for the figures).
[[gnu::always_inline]] inline void moveWriterIn(Pass& p, MboxDesc* m, TaskDesc* writer) {
    ringStore(m, writer->MbxMsg);
    p.rqst = RQ_SIGNAL;
}

// RQ_MBX_PUT. Lists: none here; a reader handed the message or a writer moved
// in goes on as RQ_SIGNAL, a writer that must wait as RQ_WAIT.
// Keeps: readers wait only on an empty ring, writers only on a full one or
// while a refill for the mailbox is queued (refillQueued).
[[gnu::always_inline]] inline void stepMbxPut(Pass& p) {
    OS_PROBE_STEP(p.rqst);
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

// RQ_MBX_GET, a refill with kRefill. Lists: none here; a writer moved in or
// taken from goes on as RQ_SIGNAL, a reader that must wait as RQ_WAIT.
// Keeps: as stepMbxPut.
// `masked`: the caller has masked interrupts around the step.
[[gnu::always_inline]] inline void stepMbxGet(Pass& p, bool masked = false) {
    OS_PROBE_STEP(p.rqst);
    MboxDesc* m = mbox(p);
    const bool refill = (p.rqst & kRefill) != 0;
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

} // namespace

#endif  // VELKOR_ENGINE_MAILBOX_H
