// Mailbox puts from interrupt handlers that are accepted only when they will
// be delivered (the CMSIS-RTOS message queues and the native lwIP layer);
// the CMSIS-RTOS semaphore releases count the queued ones the same way.
//
// From a handler the kernel only queues a put; the engine carries it out
// when the outermost handler returns, or at the end of the engine call that
// the handler interrupted, and drops it if the ring is full by then. So the
// room is judged, with interrupts masked, against every message that can
// still land in the ring before this put:
//   - the messages in the ring;
//   - the puts and the refills that handlers have queued for the mailbox
//     and the engine has not yet released (a refill stands for at most one
//     waiting writer moved in); entries the engine has taken but not yet
//     released are counted twice, which only refuses early;
//   - one more while an engine call is under way: the interrupted task's own
//     request may be a put, or a get that moves a waiting writer in after
//     it took a message out.
// Nothing else lands first: a task starts no new request before the
// engine has carried out the queued puts. The price is an early refusal
// when one place is left and a handler interrupts an engine call.
#ifndef MBOX_ISR_H
#define MBOX_ISR_H

#include "Velkor.h"

namespace mboxisr {

inline int32_t heldMessages(const MboxDesc* m) {
    int32_t n = m->MbxRd - 1 - m->MbxWr;
    if (n < 0) n += m->MbxSize + 1;
    return n;
}

// Requests queued for `object` and not yet released by the engine that are
// one of `a` and `b`. Call with interrupts masked.
inline int32_t queuedFor(const void* object, int32_t a, int32_t b) {
    int32_t n = 0;
    for (int32_t i = g_PostQueueRd; i != g_PostQueueWrt; i = (i + 1) % OS_POST_QUEUE) {
        const PostEntry& e = g_PostQueue[i];
        if (e.object == object && (e.request == a || e.request == b)) ++n;
    }
    return n;
}

// Call with interrupts masked.
inline int32_t mayLand(const MboxDesc* m) {
    const int32_t underWay = G_OSstate[OS_STATE_ENGINE_WORD] != 0 ? 1 : 0;
    return heldMessages(m) + queuedFor(m, RQ_MBX_PUT, RQ_MBX_GET | RQ_RESET) + underWay;
}

// From an interrupt handler: queues the put and returns true when it will
// be delivered; returns false, queuing nothing, when the ring may be full by
// the time the engine gets to it.
inline bool putFromInterrupt(MboxDesc* m, intptr_t message) {
    const int32_t wasEnabled = OSintCtrl(0);
    const bool room = mayLand(m) < m->MbxSize;
    if (room) MBXput(m, message, 0);
    OSintCtrl(wasEnabled);
    return room;
}

} // namespace mboxisr

#endif
