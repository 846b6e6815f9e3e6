// Events, suspension and resumption: a task waits for any of its event bits
// in a loop while "A&E" sets bits, suspends it in the middle of a satisfied
// wait (it parks on its way out) and resumes it; the adversary sets a bit of
// its own and resumes the task from its handler. Every bit set is received
// exactly once (or is still pending), and the task is not left parked after
// the last resume.
#include "sweep.h"

namespace {

constexpr uint32_t kAny = 0xFFFF;
constexpr uint32_t kTaskBits = 0x7;
constexpr uint32_t kIsrBit = 0x100;
constexpr int kLog = 16;

struct Events {
    TaskDesc* task;
    uint32_t got[kLog];
    int waits;
    uint32_t isrBits;
} g;

void eventTask() {
    for (;;) {
        TaskDesc* self = G_OStaskNow;
        self->Priv.Value = 0;
        self->EvtAND = kAny;
        self->EvtOR = kAny;
        if (EVTwait(-1) == 0 && g.waits < kLog) g.got[g.waits++] = self->EvtRcv;
    }
}

void setup() {
    g.task = sw::spawn("events", 1, eventTask);
    TSKsleep(1);  // the task waits for its first bits
}

void body() {
    EVTset(g.task, 0x1);
    TSKsleep(1);
    EVTset(g.task, 0x2);  // satisfies the wait: the task is ready
    TSKsuspend(g.task);   // so it parks on its way out of the wait
    EVTset(g.task, 0x4);  // pending until its next wait
    TSKsleep(1);
    TSKresume(g.task);
    TSKsleep(1);
}

void adversary() {
    g.isrBits = kIsrBit;
    EVTset(g.task, kIsrBit);
    TSKresume(g.task);
}

const char* check() {
    TSKsleep(1);  // the task takes the adversary's bit
    uint32_t seen = g.task->EvtPend;
    for (int i = 0; i < g.waits; ++i) {
        if (g.got[i] & seen) return sw::Text::fresh() << "event bits " << static_cast<long>(g.got[i] & seen) << " received twice";
        seen |= g.got[i];
    }
    if (seen != (kTaskBits | g.isrBits))
        return sw::Text::fresh() << "event bits set " << static_cast<long>(kTaskBits | g.isrBits) << ", received or pending "
                                 << static_cast<long>(seen);
    TaskDesc* t = g.task;
    if (t->SuspRqst != 0 || t->Blocked != &t->Priv || t->EvtAND == 0)
        return sw::Text::fresh() << "the task is not waiting for events after its last resume (SuspRqst "
                                 << static_cast<long>(t->SuspRqst) << ", EvtAND " << static_cast<long>(t->EvtAND) << ")";
    return nullptr;
}

SW_WORKLOAD("events_suspend", setup, body, adversary, check);

} // namespace
