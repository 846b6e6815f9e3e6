// Message queues: order, full and empty queues with tries and time-outs,
// hand-over to a waiting reader, room made by a reader, pointers as
// messages, interrupt-side puts and gets (also while writers wait),
// creating a definition again.
#include "cmsis_test.h"

#include "Velkor_internal.h"  // the engine test points

namespace {

osMessageQDef(q3, 3, uint32_t);
osMessageQDef(q2, 2, void*);
osSemaphoreDef(notAQueue);

osMessageQId g_q;
osEvent g_event;
osStatus g_put[4];

void reader(void const*) { g_event = osMessageGet(g_q, osWaitForever); }
void writer(void const*) { g_put[0] = osMessagePut(g_q, 40, 100); }

void waitingWriter(void const* message) {
    osMessagePut(g_q, reinterpret_cast<uintptr_t>(message), osWaitForever);
}

osThreadDef(reader, osPriorityHigh, 1, 512);
osThreadDef(waitingWriter, osPriorityHigh, 3, 512);
osThreadDef(writer, osPriorityHigh, 1, 512);

int32_t held(const MboxDesc* m) {
    int32_t n = m->MbxRd - 1 - m->MbxWr;
    return n < 0 ? n + m->MbxSize + 1 : n;
}

} // namespace

KT_SCENARIO(MessagesComeOutInOrderAndFullQueuesRefuse) {
    g_q = osMessageCreate(osMessageQ(q3), nullptr);
    KT_EQ(g_q, &os_messageQ_defq3.mbox);
    KT_EQ(g_q->MbxBuf, os_msgq_buffq3);
    KT_EQ(sizeof os_msgq_buffq3 / sizeof os_msgq_buffq3[0], 4u);
    KT_STREQ(g_q->Name, "q3");
    KT_STREQ(g_q->Sema.Name, "q3");
    for (uintptr_t m : {10u, 20u, 30u}) KT_EQ(osMessagePut(g_q, m, 0), osOK);
    const int32_t t0 = ct::now();
    KT_EQ(osMessagePut(g_q, 40, 0), osErrorResource);
    KT_EQ(osMessagePut(g_q, 40, 1), osErrorTimeoutResource);
    KT_EQ(ct::now(), t0);
    KT_EQ(osMessagePut(g_q, 40, 100), osErrorTimeoutResource);
    KT_EQ(ct::now() - t0, 20);
    for (uintptr_t m : {10u, 20u, 30u}) {
        osEvent e = osMessageGet(g_q, 0);
        KT_EQ(e.status, osEventMessage);
        KT_EQ(e.value.v, m);
    }
    KT_EQ(osMessageGet(g_q, 0).status, osOK);
    KT_EQ(osMessageGet(g_q, 1).status, osEventTimeout);
    KT_EQ(ct::now() - t0, 20);
    KT_EQ(osMessageGet(g_q, 50).status, osEventTimeout);
    KT_EQ(ct::now() - t0, 30);
}

KT_SCENARIO(WaitingReaderGetsThePutAndAReaderMakesRoom) {
    g_q = osMessageCreate(osMessageQ(q3), nullptr);
    osThreadCreate(osThread(reader), nullptr);
    ct::letOthersRun();
    KT_EQ(osMessagePut(g_q, 77, 0), osOK);
    KT_EQ(held(g_q), 0);  // handed over
    ct::letOthersRun();
    KT_EQ(g_event.status, osEventMessage);
    KT_EQ(g_event.value.v, 77u);

    for (uintptr_t m : {1u, 2u, 3u}) osMessagePut(g_q, m, 0);
    g_put[0] = osErrorValue;
    osThreadCreate(osThread(writer), nullptr);
    osDelay(10);  // the writer has waited for room for 2 of its 20 ticks
    KT_EQ(g_put[0], osErrorValue);
    KT_EQ(osMessageGet(g_q, 0).value.v, 1u);
    ct::letOthersRun();
    KT_EQ(g_put[0], osOK);
    for (uintptr_t m : {2u, 3u, 40u}) KT_EQ(osMessageGet(g_q, 0).value.v, m);
}

KT_SCENARIO(PointersPassWhole) {
    g_q = osMessageCreate(osMessageQ(q2), nullptr);
    static int target;
    KT_EQ(osMessagePut(g_q, reinterpret_cast<uintptr_t>(&target), 0), osOK);
    osEvent e = osMessageGet(g_q, 0);
    KT_EQ(e.status, osEventMessage);
    KT_EQ(e.value.p, static_cast<void*>(&target));
    KT_EQ(os_messageQ_defq2.item_sz, static_cast<uint32_t>(sizeof(void*)));
}

KT_SCENARIO(InterruptPutsIntoAFullQueueAreRefused) {
    g_q = osMessageCreate(osMessageQ(q2), nullptr);
    // Two fit; the third would be dropped by the engine after the handler had
    // been told it was put.
    ct::inInterrupt([] {
        for (uintptr_t i = 0; i < 3; ++i) g_put[i] = osMessagePut(g_q, 100 + i, osWaitForever);
    });
    KT_EQ(g_put[0], osOK);
    KT_EQ(g_put[1], osOK);
    KT_EQ(g_put[2], osErrorResource);
    KT_EQ(held(g_q), 2);
    ct::inInterrupt([] { g_put[3] = osMessagePut(g_q, 103, 0); });
    KT_EQ(g_put[3], osErrorResource);
    ct::inInterrupt([] { g_event = osMessageGet(g_q, osWaitForever); });
    KT_EQ(g_event.status, osEventMessage);
    KT_EQ(g_event.value.v, 100u);
    KT_EQ(osMessageGet(g_q, 0).value.v, 101u);
    ct::inInterrupt([] { g_event = osMessageGet(g_q, 0); });
    KT_EQ(g_event.status, osOK);  // empty
}

KT_SCENARIO(InterruptPutsWaitBehindWaitingWriters) {
    // The slot that the interrupt's read frees belongs to the waiting writer:
    // a put in the same handler would be dropped by the engine after the
    // handler had been told it was put.
    g_q = osMessageCreate(osMessageQ(q3), nullptr);
    for (uintptr_t m : {1u, 2u, 3u}) osMessagePut(g_q, m, 0);
    g_put[0] = osErrorValue;
    osThreadCreate(osThread(writer), nullptr);
    ct::letOthersRun();  // the writer waits for room with 40
    ct::inInterrupt([] {
        g_event = osMessageGet(g_q, 0);
        g_put[1] = osMessagePut(g_q, 50, 0);
    });
    KT_EQ(g_event.value.v, 1u);
    KT_EQ(g_put[1], osErrorResource);
    ct::letOthersRun();
    KT_EQ(g_put[0], osOK);
    for (uintptr_t m : {2u, 3u, 40u}) KT_EQ(osMessageGet(g_q, 0).value.v, m);
    KT_EQ(osMessageGet(g_q, 0).status, osOK);
}

// Three reads in one handler leave three writers waiting beside free slots:
// the refills move all three in, in order, and a put finds the queue full.
KT_SCENARIO(InterruptReadsLeaveNoWriterWaitingBesideRoom) {
    g_q = osMessageCreate(osMessageQ(q3), nullptr);
    for (uintptr_t m : {1u, 2u, 3u}) osMessagePut(g_q, m, 0);
    for (uintptr_t m : {11u, 12u, 13u}) osThreadCreate(osThread(waitingWriter), reinterpret_cast<void*>(m));
    ct::letOthersRun();
    ct::inInterrupt([] {
        for (int i = 0; i < 3; ++i) osMessageGet(g_q, 0);
    });
    KT_EQ(osMessagePut(g_q, 99, 0), osErrorResource);
    ct::letOthersRun();
    for (uintptr_t m : {11u, 12u, 13u}) KT_EQ(osMessageGet(g_q, 0).value.v, m);
    KT_EQ(osMessageGet(g_q, 0).status, osOK);
}

namespace {
bool g_shoot;
void putFromHandler() { g_put[1] = osMessagePut(g_q, 200, 0); }
} // namespace

// A handler's put is answered osOK only if it will be delivered: here a
// message that lands before it takes the last place, so it is refused and
// nothing that was accepted goes missing.
KT_SCENARIO(InterruptPutsBeatenToTheLastPlaceAreRefused) {
    // A task's put that the interrupt catches under way in the engine.
    g_q = osMessageCreate(osMessageQ(q2), nullptr);
    osMessagePut(g_q, 1, 0);
    G_OSisrTbl[ct::kIrq + 1] = putFromHandler;
    g_shoot = true;
    kt::onProbe([](int32_t point) {
        if (point != OS_PROBE_PASS_HEAD || !g_shoot) return;
        g_shoot = false;
        kt::irq(ct::kIrq);
    });
    g_put[0] = osMessagePut(g_q, 2, 0);
    kt::onProbe(nullptr);
    KT_EQ(g_put[0], osOK);
    KT_EQ(g_put[1], osErrorResource);
    KT_EQ(osMessageGet(g_q, 0).value.v, 1u);
    KT_EQ(osMessageGet(g_q, 0).value.v, 2u);
    KT_EQ(osMessageGet(g_q, 0).status, osOK);

    // A waiting writer whose message the refill after a handler's get moves in.
    osMessagePut(g_q, 3, 0);
    osMessagePut(g_q, 4, 0);
    g_put[0] = osErrorValue;
    osThreadCreate(osThread(writer), nullptr);
    ct::letOthersRun();
    ct::inInterrupt([] {
        g_event = osMessageGet(g_q, 0);
        putFromHandler();
    });
    KT_EQ(g_event.value.v, 3u);
    KT_EQ(g_put[1], osErrorResource);
    ct::letOthersRun();
    KT_EQ(g_put[0], osOK);
    for (uintptr_t m : {4u, 40u}) KT_EQ(osMessageGet(g_q, 0).value.v, m);
    KT_EQ(osMessageGet(g_q, 0).status, osOK);
}

namespace {
uintptr_t g_got[3];
void readThree(void const*) {
    for (uintptr_t& m : g_got) m = osMessageGet(g_q, osWaitForever).value.v;
}
osThreadDef(readThree, osPriorityHigh, 1, 512);
} // namespace

// One handler's puts reach a waiting reader in the order they were made.
KT_SCENARIO(InterruptPutsReachAWaitingReaderInOrder) {
    g_q = osMessageCreate(osMessageQ(q3), nullptr);
    osThreadCreate(osThread(readThree), nullptr);
    ct::letOthersRun();
    ct::inInterrupt([] {
        for (uintptr_t i = 0; i < 3; ++i) g_put[i] = osMessagePut(g_q, 10 + i, 0);
    });
    ct::letOthersRun();
    for (uintptr_t i = 0; i < 3; ++i) {
        KT_EQ(g_put[i], osOK);
        KT_EQ(g_got[i], 10 + i);
    }
    KT_EQ(osMessageGet(g_q, 0).status, osOK);
}

KT_SCENARIO(QueueIsCreatedAgainOnlyWhenIdle) {
    g_q = osMessageCreate(osMessageQ(q3), nullptr);
    osMessagePut(g_q, 1, 0);
    osMessagePut(g_q, 2, 0);
    KT_EQ(osMessageCreate(osMessageQ(q3), nullptr), g_q);
    KT_EQ(held(g_q), 0);
    KT_EQ(osMessageGet(g_q, 0).status, osOK);
    osThreadCreate(osThread(reader), nullptr);
    ct::letOthersRun();
    KT_EQ(osMessageCreate(osMessageQ(q3), nullptr), nullptr);  // a reader waits
    KT_EQ(osMessageCreate(nullptr, nullptr), nullptr);
}

KT_SCENARIO(QueueCallsRefuseBadIds) {
    osSemaphoreId s = osSemaphoreCreate(osSemaphore(notAQueue), 1);
    KT_EQ(osMessagePut(nullptr, 1, 0), osErrorParameter);
    KT_EQ(osMessageGet(nullptr, 0).status, osErrorParameter);
    KT_EQ(osMessagePut(reinterpret_cast<osMessageQId>(s), 1, 0), osErrorParameter);
    KT_EQ(osMessageGet(reinterpret_cast<osMessageQId>(s), 0).status, osErrorParameter);
    KT_EQ(s->Value, 1);
}
