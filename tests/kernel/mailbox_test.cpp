// Mailbox transfer: ring order, refusal when full, hand-over between writer
// and waiting reader, the interrupt side's put and get with refill.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"
#include "Velkor_check.h"
#include "Velkor_internal.h"

namespace {

constexpr int kIrq = 7;

int32_t held(const MboxDesc* m) {
    int32_t n = (m->MbxRd - 1 - m->MbxWr) % (m->MbxSize + 1);
    return n < 0 ? n + m->MbxSize + 1 : n;
}

MboxDesc* g_box;
int32_t g_result = -1;
intptr_t g_msg;

// Reads `count` messages from g_box in an interrupt handler, each traced.
int g_isrReads;
void installReader(int count) {
    g_isrReads = count;
    G_OSisrTbl[kIrq + 1] = [] {
        intptr_t msg;
        for (int i = 0; i < g_isrReads; ++i)
            if (MBXget(g_box, &msg, 0) == 0) kt::trace(static_cast<char>('0' + msg));
    };
}

// The interrupt comes at the head of the caller's next engine pass, before
// its own mailbox step looks at the ring.
void irqAtNextPassHead() {
    kt::onProbe([](int32_t point) {
        if (point != OS_PROBE_PASS_HEAD) return;
        kt::onProbe(nullptr);
        kt::irq(kIrq);
    });
}

// Takes every message left and traces it, then '.' for the empty ring.
void drainAndTrace() {
    intptr_t msg;
    while (MBXget(g_box, &msg, 0) == 0) kt::trace(static_cast<char>('0' + msg));
    kt::trace('.');
}

template <intptr_t Msg>
void blockingWriter() {
    const int32_t r = MBXput(g_box, Msg, -1);
    kt::trace(r == 0 ? 'w' : '!');
}

} // namespace

KT_SCENARIO(RingKeepsOrderAndRefusesWhenFull) {
    MboxDesc* m = kt::newMailbox(3);
    for (intptr_t i = 1; i <= 3; ++i) KT_EQ(MBXput(m, i * 10, 0), 0);
    KT_EQ(held(m), 3);
    KT_EQ(MBXput(m, 40, 0), 1);
    intptr_t msg = 0;
    for (intptr_t i = 1; i <= 3; ++i) {
        KT_EQ(MBXget(m, &msg, 0), 0);
        KT_EQ(msg, i * 10);
    }
    msg = 99;
    KT_EQ(MBXget(m, &msg, 0), 1);
    KT_EQ(msg, 99);  // a failed get leaves the slot alone
}

KT_SCENARIO(PutHandsOverToAWaitingReader) {
    g_box = kt::newMailbox(2);
    kt::spawn("reader", 1, [] { g_result = MBXget(g_box, &g_msg, -1); });
    TSKsleep(1);
    KT_EQ(MBXput(g_box, 1234, 0), 0);
    KT_EQ(held(g_box), 0);  // went straight to the reader
    TSKsleep(1);
    KT_EQ(g_result, 0);
    KT_EQ(g_msg, 1234);
}

KT_SCENARIO(GetFromFullMailboxTakesTheWaitingWritersMessage) {
    g_box = kt::newMailbox(1);
    MBXput(g_box, 1, 0);
    kt::spawn("writer", 1, [] { g_result = MBXput(g_box, 2, -1); });
    TSKsleep(1);
    KT_EQ(g_result, -1);  // blocked: full
    intptr_t msg = 0;
    KT_EQ(MBXget(g_box, &msg, 0), 0);
    KT_EQ(msg, 1);
    KT_EQ(held(g_box), 1);  // the writer's message moved into the ring
    TSKsleep(1);
    KT_EQ(g_result, 0);
    KT_EQ(MBXget(g_box, &msg, 0), 0);
    KT_EQ(msg, 2);
}

KT_SCENARIO(BlockedPutTimesOut) {
    g_box = kt::newMailbox(1);
    MBXput(g_box, 1, 0);
    const int32_t start = G_OStimCnt;
    KT_EQ(MBXput(g_box, 2, 5), 1);
    KT_EQ(G_OStimCnt - start, 5);
}

KT_SCENARIO(InterruptPutIntoFullMailboxIsLost) {
    static int32_t results[2] = {-1, -1};
    g_box = kt::newMailbox(1);
    G_OSisrTbl[kIrq + 1] = [] {
        results[0] = MBXput(g_box, 7, 0);
        results[1] = MBXput(g_box, 8, 0);
    };
    kt::irq(kIrq);
    KT_EQ(results[0], 0);
    KT_EQ(results[1], 0);
    intptr_t msg = 0;
    KT_EQ(MBXget(g_box, &msg, 0), 0);
    KT_EQ(msg, 7);
    KT_EQ(MBXget(g_box, &msg, 0), 1);
}

// From an interrupt a get reads the ring itself and posts a refill when
// fewer than 3 slots are free after the read.
struct RefillCase {
    int32_t size;
    int32_t filled;
    bool refill;
};

KT_SCENARIO(InterruptGetPostsRefillOnlyWhenNearlyFull) {
    static constexpr RefillCase cases[] = {
        {1, 1, true}, {2, 1, true}, {2, 2, true}, {10, 10, true}, {10, 9, true}, {10, 8, false}, {10, 1, false},
    };
    static int32_t result;
    static bool posted;
    G_OSisrTbl[kIrq + 1] = [] {
        const int32_t before = g_PostQueueWrt;
        result = MBXget(g_box, &g_msg, 0);
        posted = g_PostQueueWrt != before;
    };
    static MboxDesc* boxes[3];
    boxes[0] = kt::newMailbox(1);
    boxes[1] = kt::newMailbox(2);
    boxes[2] = kt::newMailbox(10);
    for (const RefillCase& c : cases) {
        g_box = boxes[c.size == 1 ? 0 : c.size == 2 ? 1 : 2];
        while (held(g_box) > 0) MBXget(g_box, &g_msg, 0);
        for (int32_t i = 0; i < c.filled; ++i) MBXput(g_box, 100 + i, 0);
        kt::irq(kIrq);
        KT_EQ(result, 0);
        KT_EQ(g_msg, 100);
        KT_EQ(posted, c.refill);
    }
    g_box = boxes[1];
    while (held(g_box) > 0) MBXget(g_box, &g_msg, 0);
    kt::irq(kIrq);
    KT_EQ(result, 1);
    KT_EQ(posted, false);
}

// The refill moves a blocked writer's message into the room an interrupt read made.
KT_SCENARIO(RefillWakesTheWaitingWriter) {
    g_box = kt::newMailbox(1);
    MBXput(g_box, 1, 0);
    kt::spawn("writer", 1, [] { g_result = MBXput(g_box, 2, -1); });
    TSKsleep(1);
    G_OSisrTbl[kIrq + 1] = [] { MBXget(g_box, &g_msg, 0); };
    kt::irq(kIrq);
    TSKsleep(1);
    KT_EQ(g_msg, 1);
    KT_EQ(g_result, 0);
    intptr_t msg = 0;
    KT_EQ(MBXget(g_box, &msg, 0), 0);
    KT_EQ(msg, 2);
}

// Writers that wait on a full mailbox keep their place when an interrupt
// handler makes room: every message arrives once and in order, and a put
// with time-out 0 finds the ring full again.
KT_SCENARIO(InterruptReadsMakeRoomForEveryWaitingWriter) {
    g_box = kt::newMailbox(4);
    for (intptr_t i = 1; i <= 4; ++i) MBXput(g_box, i, 0);
    kt::spawn("w5", 1, blockingWriter<5>);
    kt::spawn("w6", 1, blockingWriter<6>);
    kt::spawn("w7", 1, blockingWriter<7>);
    TSKsleep(1);
    installReader(3);
    kt::irq(kIrq);
    TSKsleep(1);  // the writers run, where they are not better than this task
    KT_EQ(MBXput(g_box, 8, 0), 1);
    drainAndTrace();
    KT_STREQ(kt::traced(), "123www4567.");
}

// The interrupt empties the ring while a writer waits and the caller's put is
// already in the engine: the writer's message goes first, then the put
// finds the ring full.
KT_SCENARIO(PutDuringInterruptReadIsNotHandedToAWriter) {
    g_box = kt::newMailbox(1);
    MBXput(g_box, 1, 0);
    kt::spawn("w2", 1, blockingWriter<2>);
    TSKsleep(1);
    installReader(1);
    irqAtNextPassHead();
    KT_EQ(MBXput(g_box, 3, 0), 1);
    TSKsleep(1);
    drainAndTrace();
    KT_STREQ(kt::traced(), "1w2.");
}

// A get that finds the ring emptied by an interrupt whose refills are still
// queued waits as a reader only after them, so no refill takes it for a
// writer: its get returns the message put later.
KT_SCENARIO(GetDuringInterruptReadWaitsForARealMessage) {
    g_box = kt::newMailbox(2);
    MBXput(g_box, 1, 0);
    MBXput(g_box, 2, 0);
    installReader(2);
    kt::spawn("reader", 1, [] {
        G_OStaskNow->MbxMsg = 77;
        irqAtNextPassHead();
        g_result = MBXget(g_box, &g_msg, -1);
        kt::trace(static_cast<char>('0' + g_msg));
    });
    TSKsleep(1);
    KT_EQ(g_result, -1);  // still waiting
    KT_EQ(held(g_box), 0);
    KT_EQ(MBXput(g_box, 9, 0), 0);
    TSKsleep(1);
    KT_EQ(g_result, 0);
    drainAndTrace();
    KT_STREQ(kt::traced(), "129.");
}

// Two puts from one handler reach a waiting reader in the order they were made.
KT_SCENARIO(InterruptPutsReachAWaitingReaderInOrder) {
    g_box = kt::newMailbox(3);
    kt::spawn("reader", 1, [] {
        intptr_t msg;
        for (;;) {
            MBXget(g_box, &msg, -1);
            kt::trace(static_cast<char>('0' + msg));
        }
    });
    TSKsleep(1);
    G_OSisrTbl[kIrq + 1] = [] {
        MBXput(g_box, 1, 0);
        MBXput(g_box, 2, 0);
    };
    kt::irq(kIrq);
    TSKsleep(1);
    KT_STREQ(kt::traced(), "12");
}

// A better handler's get that comes while an outer handler's get is between
// its read of the slot and its store of MbxRd takes the next message, never
// the same one: the outer read is masked, so the inner handler runs at its end.
KT_SCENARIO(NestedInterruptGetsTakeEachMessageOnce) {
    constexpr int kInner = kIrq + 1;
    g_box = kt::newMailbox(4);
    for (intptr_t msg = 1; msg <= 3; ++msg) KT_EQ(MBXput(g_box, msg, 0), 0);
    kt::irqPriority(kIrq, 0x80);
    kt::irqPriority(kInner, 0x40);  // preempts the outer handler
    G_OSisrTbl[kInner + 1] = [] {
        intptr_t msg;
        if (MBXget(g_box, &msg, 0) == 0) kt::trace(static_cast<char>('a' - 1 + msg));
    };
    installReader(1);
    kt::onProbe([](int32_t point) {
        if (point != OS_PROBE_ISR_GET) return;
        kt::onProbe(nullptr);
        kt::irq(kInner);
    });
    kt::irq(kIrq);
    kt::onProbe(nullptr);
    drainAndTrace();
    KT_STREQ(kt::traced(), "b13.");  // the inner handler's 'b', the outer handler's '1'
}
