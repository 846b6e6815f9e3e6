// Signals: tries and time-outs, all-of and any-of waits, the previous flags
// osSignalSet reports, refusals, interrupt callers, and flags that a wait did
// not ask for.
#include "cmsis_test.h"

namespace {

osEvent g_event;
int32_t g_isrResult;
uint32_t g_pendAfter;
uint32_t g_rcvAfter;
osEvent g_second;

void waitForThree(void const*) {
    g_event = osSignalWait(3, osWaitForever);
    g_pendAfter = G_OStaskNow->EvtPend;
    g_rcvAfter = G_OStaskNow->EvtRcv;
}

void waitForAny(void const*) { g_event = osSignalWait(0, osWaitForever); }

void waitForOneThenTwo(void const*) {
    g_event = osSignalWait(1, osWaitForever);
    g_second = osSignalWait(2, 0);
}

void waitForEight(void const*) { g_event = osSignalWait(8, 500); }

osThreadDef(waitForThree, osPriorityHigh, 1, 512);
osThreadDef(waitForAny, osPriorityHigh, 1, 512);
osThreadDef(waitForOneThenTwo, osPriorityHigh, 1, 512);
osThreadDef(waitForEight, osPriorityHigh, 1, 512);

} // namespace

KT_SCENARIO(WaitWithNothingPending) {
    const int32_t t0 = ct::now();
    KT_EQ(osSignalWait(0, 0).status, osOK);
    KT_EQ(osSignalWait(1, 1).status, osEventTimeout);  // 1 ms is a single try
    KT_EQ(ct::now(), t0);
    KT_EQ(osSignalWait(1, 50).status, osEventTimeout);
    KT_EQ(ct::now() - t0, 10);
    KT_EQ(ct::self()->EvtAND, 0u);
}

KT_SCENARIO(AllOfWaitIsWokenByTheSecondFlag) {
    osThreadId t = osThreadCreate(osThread(waitForThree), nullptr);
    ct::letOthersRun();
    KT_EQ(osSignalSet(t, 1), 0);
    ct::letOthersRun();
    KT_EQ(g_event.status, osOK);  // still waiting: g_event untouched
    KT_EQ(t->EvtPend, 1u);
    KT_EQ(osSignalSet(t, 2), 1);  // previous flags
    ct::letOthersRun();
    KT_EQ(g_event.status, osEventSignal);
    KT_EQ(g_event.value.signals, 3);
    KT_EQ(g_pendAfter, 0u);
    KT_EQ(g_rcvAfter, 0u);
    // Its function has returned: the thread is finished.
    KT_EQ(osSignalSet(t, 1), ct::kSignalError);
}

KT_SCENARIO(AnyOfWaitTakesTheFirstFlag) {
    osThreadId t = osThreadCreate(osThread(waitForAny), nullptr);
    ct::letOthersRun();
    KT_EQ(osSignalSet(t, 0x40), 0);
    ct::letOthersRun();
    KT_EQ(g_event.status, osEventSignal);
    KT_EQ(g_event.value.signals, 0x40);
}

KT_SCENARIO(SetRefusesBadTargetsAndFlags) {
    osThreadId t = osThreadCreate(osThread(waitForAny), nullptr);
    ct::letOthersRun();
    KT_EQ(osSignalSet(t, -1), ct::kSignalError);
    KT_EQ(osSignalSet(t, INT32_MIN), ct::kSignalError);
    KT_EQ(osSignalSet(nullptr, 1), ct::kSignalError);
    KT_EQ(osSignalSet(reinterpret_cast<osThreadId>(G_OSmutex), 1), ct::kSignalError);
    KT_EQ(t->EvtPend, 0u);
    KT_EQ(osSignalWait(-1, 0).status, osErrorValue);
}

KT_SCENARIO(FlagsNotAskedForStayPending) {
    // Set before the waits: both waits are met at once.
    KT_EQ(osSignalSet(ct::self(), 0x1 | 0x4), 0);
    osEvent e = osSignalWait(1, 0);
    KT_EQ(e.status, osEventSignal);
    KT_EQ(e.value.signals, 1);
    KT_EQ(osSignalSet(ct::self(), 0), 0x4);  // 4 is still pending, 1 is gone
    e = osSignalWait(4, 0);
    KT_EQ(e.status, osEventSignal);
    KT_EQ(e.value.signals, 4);
    KT_EQ(osSignalWait(0, 0).status, osOK);

    // Set while the thread waits: flag 2 arrives first and is kept for later.
    osThreadId t = osThreadCreate(osThread(waitForOneThenTwo), nullptr);
    ct::letOthersRun();
    osSignalSet(t, 2);
    osSignalSet(t, 1);
    ct::letOthersRun();
    KT_EQ(g_event.status, osEventSignal);
    KT_EQ(g_event.value.signals, 1);
    KT_EQ(g_second.status, osEventSignal);
    KT_EQ(g_second.value.signals, 2);
}

KT_SCENARIO(InterruptsSetButDoNotWait) {
    osThreadId t = osThreadCreate(osThread(waitForEight), nullptr);
    ct::letOthersRun();
    static osThreadId target;
    target = t;
    ct::inInterrupt([] { g_isrResult = osSignalSet(target, 8); });
    KT_EQ(g_isrResult, 0);
    // The set was carried out at the interrupt's exit; t is ready.
    KT_EQ(t->Blocked, nullptr);
    ct::letOthersRun();
    KT_EQ(g_event.status, osEventSignal);
    KT_EQ(g_event.value.signals, 8);
    ct::inInterrupt([] { g_event = osSignalWait(1, 0); });
    KT_EQ(g_event.status, osErrorISR);
}
