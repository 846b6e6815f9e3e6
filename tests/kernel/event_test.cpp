// Event flags: all-of and any-of waits, pending bits, expiry.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"

namespace {

int32_t waitAll(uint32_t mask, int32_t tout) {
    TaskDesc* self = G_OStaskNow;
    self->Priv.Value = 0;
    self->EvtAND = mask;
    self->EvtOR = 0;
    return EVTwait(tout);
}

int32_t waitAny(uint32_t mask, int32_t tout) {
    TaskDesc* self = G_OStaskNow;
    self->Priv.Value = 0;
    self->EvtAND = 0xFFFF;
    self->EvtOR = mask;
    return EVTwait(tout);
}

TaskDesc* g_waiter;
int32_t g_result = -1;
uint32_t g_rcv;

} // namespace

KT_SCENARIO(AllOfWaitIsMetByTheLastBit) {
    g_waiter = kt::spawn("w", 1, [] {
        g_result = waitAll(0x3, -1);
        g_rcv = G_OStaskNow->EvtRcv;
    });
    TSKsleep(1);
    EVTset(g_waiter, 0x1);
    TSKsleep(1);
    KT_EQ(g_result, -1);
    KT_EQ(g_waiter->EvtPend, 0x1u);
    EVTset(g_waiter, 0x2);
    TSKsleep(1);
    KT_EQ(g_result, 0);
    KT_EQ(g_rcv, 0x3u);
    KT_EQ(g_waiter->EvtPend, 0u);
    KT_EQ(g_waiter->EvtAND, 0u);
}

KT_SCENARIO(AnyOfWaitIsMetByOneBit) {
    g_waiter = kt::spawn("w", 1, [] {
        g_result = waitAny(0xFFFF, 50);
        g_rcv = G_OStaskNow->EvtRcv;
    });
    TSKsleep(1);
    EVTset(g_waiter, 0x10);
    TSKsleep(1);
    KT_EQ(g_result, 0);
    KT_EQ(g_rcv, 0x10u);
    KT_EQ(g_waiter->ToutPrev, nullptr);  // its time-out entry went with the wake-up
}

// Bits set before the wait are pending: the wait is met at once, and every
// pending bit is consumed, also those not asked for.
KT_SCENARIO(PendingBitsMeetTheWaitAtOnce) {
    TaskDesc* self = G_OStaskNow;
    EVTset(self, 0x5);
    KT_EQ(waitAll(0x1, 0), 0);
    KT_EQ(self->EvtRcv, 0x5u);
    KT_EQ(self->EvtPend, 0u);
    KT_EQ(waitAll(0x1, 0), 1);  // nothing left
    KT_EQ(self->EvtAND, 0u);
}

KT_SCENARIO(EmptyAllOfMaskIsMetWithoutBits) {
    TaskDesc* self = G_OStaskNow;
    KT_EQ(waitAll(0, 0), 0);
    KT_EQ(self->EvtRcv, 0u);
}

KT_SCENARIO(ExpiredEventWaitKeepsLaterBitsPending) {
    g_waiter = kt::spawn("w", 1, [] { g_result = waitAll(0x8, 3); });
    TSKsleep(5);
    KT_EQ(g_result, 1);
    KT_EQ(g_waiter->EvtAND, 0u);
    EVTset(g_waiter, 0x8);
    KT_EQ(g_waiter->EvtPend, 0x8u);
}

KT_SCENARIO(EventSetFromAnInterrupt) {
    g_waiter = kt::spawn("w", 1, [] { g_result = waitAny(0x2, -1); });
    TSKsleep(1);
    G_OSisrTbl[6] = [] { EVTset(g_waiter, 0x2); };
    kt::irq(5);
    TSKsleep(1);
    KT_EQ(g_result, 0);
}
