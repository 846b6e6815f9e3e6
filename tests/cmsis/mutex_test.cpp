// Mutexes: recursion, release by the holder only, tries and time-outs,
// hand-over to a waiter, refusals, and creating a definition again.
#include "cmsis_test.h"
#include "trace_story.h"

namespace {

osMutexDef(mtx);
osSemaphoreDef(notAMutex);

osMutexId g_mutex;
osStatus g_status[3];

// Holds the mutex until signalled, then releases it.
void holder(void const*) {
    g_status[0] = osMutexWait(g_mutex, osWaitForever);
    osSignalWait(1, osWaitForever);
    g_status[1] = osMutexRelease(g_mutex);
}

void waiter(void const*) {
    g_status[2] = osMutexWait(g_mutex, osWaitForever);
    kt::trace('w');
    osDelay(osWaitForever);  // parks holding it: a return would halt
}

osThreadDef(holder, osPriorityHigh, 1, 512);
osThreadDef(waiter, osPriorityAboveNormal, 1, 512);

} // namespace

KT_SCENARIO(OwnerLocksTwiceAndReleasesTwice) {
    g_mutex = osMutexCreate(osMutex(mtx));
    KT_EQ(g_mutex, &os_mutex_def_mtx.mutex);
    KT_STREQ(g_mutex->Name, "mtx");
    KT_EQ(osMutexWait(g_mutex, 0), osOK);
    KT_EQ(osMutexWait(g_mutex, osWaitForever), osOK);
    KT_EQ(g_mutex->Value, -1);
    KT_EQ(osMutexRelease(g_mutex), osOK);
    KT_EQ(g_mutex->Owner, ct::self());  // still held once
    KT_EQ(osMutexRelease(g_mutex), osOK);
    KT_EQ(g_mutex->Owner, nullptr);
    KT_EQ(g_mutex->Value, 1);
    KT_EQ(ct::self()->MtxOwned, nullptr);
    KT_EQ(osMutexRelease(g_mutex), osErrorResource);  // free
    KT_EQ(g_mutex->Value, 1);
}

KT_SCENARIO(OtherThreadsTryWaitAndCannotRelease) {
    g_mutex = osMutexCreate(osMutex(mtx));
    osThreadId h = osThreadCreate(osThread(holder), nullptr);
    ct::letOthersRun();
    KT_EQ(g_status[0], osOK);
    KT_EQ(g_mutex->Owner, h);
    KT_EQ(osMutexRelease(g_mutex), osErrorResource);
    KT_EQ(g_mutex->Owner, h);
    const int32_t t0 = ct::now();
    KT_EQ(osMutexWait(g_mutex, 0), osErrorResource);
    KT_EQ(osMutexWait(g_mutex, 2), osErrorTimeoutResource);  // a single try
    KT_EQ(ct::now(), t0);
    KT_EQ(osMutexWait(g_mutex, 100), osErrorTimeoutResource);
    KT_EQ(ct::now() - t0, 20);

    // A waiter gets the mutex when the holder lets it go.
    osThreadId w = osThreadCreate(osThread(waiter), nullptr);
    ct::letOthersRun();
    KT_EQ(w->Blocked, g_mutex);
    osSignalSet(h, 1);
    ct::letOthersRun();
    KT_EQ(g_status[1], osOK);
    KT_EQ(g_status[2], osOK);
    KT_STORY("w");
    KT_EQ(g_mutex->Owner, w);
}

KT_SCENARIO(MutexCallsRefuseBadIdsAndInterrupts) {
    g_mutex = osMutexCreate(osMutex(mtx));
    osSemaphoreId s = osSemaphoreCreate(osSemaphore(notAMutex), 1);
    KT_EQ(osMutexWait(nullptr, 0), osErrorParameter);
    KT_EQ(osMutexRelease(nullptr), osErrorParameter);
    KT_EQ(osMutexWait(s, 0), osErrorParameter);
    KT_EQ(osMutexRelease(s), osErrorParameter);
    KT_EQ(s->Value, 1);
    ct::inInterrupt([] {
        g_status[0] = osMutexWait(g_mutex, 0);
        g_status[1] = osMutexRelease(g_mutex);
    });
    KT_EQ(g_status[0], osErrorISR);
    KT_EQ(g_status[1], osErrorISR);
    KT_EQ(g_mutex->Value, 1);
}

KT_SCENARIO(MutexIsCreatedAgainOnlyWhenFree) {
    KT_EQ(osMutexCreate(nullptr), nullptr);
    osMutexDef_t junk = os_mutex_def_mtx;
    junk.tag = TAG_SEM;
    KT_EQ(osMutexCreate(&junk), nullptr);

    g_mutex = osMutexCreate(osMutex(mtx));
    KT_EQ(osMutexCreate(osMutex(mtx)), g_mutex);  // free and idle: the same mutex, reset
    // Held, nobody waiting: resetting it would leave it on the holder's chain.
    KT_EQ(osMutexWait(g_mutex, 0), osOK);
    KT_EQ(osMutexCreate(osMutex(mtx)), nullptr);
    KT_EQ(g_mutex->Owner, ct::self());
    KT_EQ(ct::self()->MtxOwned, g_mutex);
    // Waited on: refused too.
    osThreadId w = osThreadCreate(osThread(waiter), nullptr);
    ct::letOthersRun();
    KT_EQ(w->Blocked, g_mutex);
    KT_EQ(osMutexCreate(osMutex(mtx)), nullptr);
    KT_EQ(osMutexRelease(g_mutex), osOK);  // passes to the waiter
    ct::letOthersRun();
    KT_EQ(g_mutex->Owner, w);
    KT_EQ(ct::self()->MtxOwned, nullptr);
}
