// Waits, without a time-out, for any event of the running task: its private
// semaphore's count cleared, the all-of and any-of masks set to 0xFFFF.
// The pending bits are consumed; EvtRcv holds the ones received.
#ifndef DEMO_EVENTS_H
#define DEMO_EVENTS_H

#include "Velkor.h"

inline uint32_t waitAnyEvent() {
    TaskDesc* self = G_OStaskNow;
    self->Priv.Value = 0;
    self->EvtAND = 0xFFFF;
    self->EvtOR = 0xFFFF;
    EVTwait(-1);
    return self->EvtRcv;
}

#endif
