// Semaphores: the count seen by each wait, the maximum on release, blocking
// and time-outs, refusals, releases from interrupts beyond the maximum.
#include "cmsis_test.h"

namespace {

osSemaphoreDef(sem);
osMutexDef(notASemaphore);

osSemaphoreId g_sem;
int32_t g_result = -2;
osStatus g_status[3];

void taker(void const*) { g_result = osSemaphoreWait(g_sem, osWaitForever); }
osThreadDef(taker, osPriorityHigh, 1, 512);

} // namespace

KT_SCENARIO(WaitsSeeTheCountAndReleasesStopAtTheMaximum) {
    g_sem = osSemaphoreCreate(osSemaphore(sem), 2);
    KT_EQ(g_sem, &os_semaphore_def_sem.sema);
    KT_EQ(os_semaphore_def_sem.max, 2);
    KT_STREQ(g_sem->Name, "sem");
    KT_EQ(osSemaphoreRelease(g_sem), osErrorResource);  // already at the maximum
    KT_EQ(osSemaphoreWait(g_sem, 0), 2);
    KT_EQ(osSemaphoreWait(g_sem, 0), 1);
    KT_EQ(osSemaphoreWait(g_sem, 0), 0);
    KT_EQ(g_sem->Value, 0);
    KT_EQ(osSemaphoreRelease(g_sem), osOK);
    KT_EQ(osSemaphoreRelease(g_sem), osOK);
    KT_EQ(osSemaphoreRelease(g_sem), osErrorResource);
    KT_EQ(g_sem->Value, 2);
}

KT_SCENARIO(BlockedWaitReturnsOneWhenReleased) {
    g_sem = osSemaphoreCreate(osSemaphore(sem), 1);
    KT_EQ(osSemaphoreWait(g_sem, 0), 1);
    osThreadId t = osThreadCreate(osThread(taker), nullptr);
    ct::letOthersRun();
    KT_EQ(t->Blocked, g_sem);
    KT_EQ(osSemaphoreRelease(g_sem), osOK);
    ct::letOthersRun();
    KT_EQ(g_result, 1);
    KT_EQ(g_sem->Value, 0);
}

KT_SCENARIO(EmptySemaphoreTimesOut) {
    g_sem = osSemaphoreCreate(osSemaphore(sem), 0);
    const int32_t t0 = ct::now();
    KT_EQ(osSemaphoreWait(g_sem, 0), 0);
    KT_EQ(osSemaphoreWait(g_sem, 1), 0);
    KT_EQ(ct::now(), t0);
    KT_EQ(osSemaphoreWait(g_sem, 100), 0);
    KT_EQ(ct::now() - t0, 20);
}

KT_SCENARIO(SemaphoreCallsRefuseBadIdsAndBadCounts) {
    KT_EQ(osSemaphoreCreate(osSemaphore(sem), -1), nullptr);
    KT_EQ(os_semaphore_def_sem.tag, TAG_SEM_NEW);
    KT_EQ(osSemaphoreCreate(nullptr, 1), nullptr);
    osMutexId m = osMutexCreate(osMutex(notASemaphore));
    KT_EQ(osSemaphoreWait(nullptr, 0), -1);
    KT_EQ(osSemaphoreWait(m, 0), -1);
    KT_EQ(osSemaphoreRelease(nullptr), osErrorParameter);
    KT_EQ(osSemaphoreRelease(m), osErrorParameter);
    KT_EQ(m->Value, 1);

    // Created again while a thread waits on it: refused, the waiter stays.
    g_sem = osSemaphoreCreate(osSemaphore(sem), 0);
    osThreadId t = osThreadCreate(osThread(taker), nullptr);
    ct::letOthersRun();
    KT_EQ(osSemaphoreCreate(osSemaphore(sem), 3), nullptr);
    KT_EQ(g_sem->Waiters, t);
    KT_EQ(os_semaphore_def_sem.max, 0);
}

KT_SCENARIO(CreatedAgainWhenIdleTakesTheNewCount) {
    g_sem = osSemaphoreCreate(osSemaphore(sem), 1);
    KT_EQ(osSemaphoreCreate(osSemaphore(sem), 3), g_sem);
    KT_EQ(g_sem->Value, 3);
    KT_EQ(os_semaphore_def_sem.max, 3);
}

KT_SCENARIO(InterruptReleasesCountThoseQueuedAgainstTheMaximum) {
    g_sem = osSemaphoreCreate(osSemaphore(sem), 1);
    KT_EQ(osSemaphoreWait(g_sem, 0), 1);
    // The first release is queued; the others would pass the maximum once
    // the engine carries it out, so they are refused, not dropped later.
    ct::inInterrupt([] {
        for (osStatus& s : g_status) s = osSemaphoreRelease(g_sem);
        g_result = osSemaphoreWait(g_sem, 0);
    });
    KT_EQ(g_status[0], osOK);
    for (size_t i = 1; i < sizeof g_status / sizeof g_status[0]; ++i) KT_EQ(g_status[i], osErrorResource);
    KT_EQ(g_result, -1);  // no waiting from an interrupt
    KT_EQ(g_sem->Value, 1);
    KT_EQ(osSemaphoreWait(g_sem, 0), 1);
    KT_EQ(g_sem->Value, 0);
}
