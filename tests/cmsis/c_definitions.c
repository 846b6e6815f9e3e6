/* The layer seen from C: the definition macros and the calls compile and
 * work in a C translation unit. */
#include "c_definitions.h"

uintptr_t g_cWorkerGot[2];

static void cWorker(void const *argument) {
    osMessageQId q = (osMessageQId)argument;
    for (int i = 0; i < 2; ++i) {
        osEvent e = osMessageGet(q, osWaitForever);
        /* When a get returns no message, the slot keeps its earlier value, so the test sees the
           miss. */
        if (e.status == osEventMessage) g_cWorkerGot[i] = e.value.v;
    }
}

osThreadDef(cWorker, osPriorityHigh, 1, 1020);
osMutexDef(cMutex);
osSemaphoreDef(cSema);
osMessageQDef(cQueue, 4, uint32_t);

int cUseDefinitions(void) {
    osMutexId m = osMutexCreate(osMutex(cMutex));
    if (m == NULL) return 1;
    if (osMutexWait(m, 0) != osOK || osMutexRelease(m) != osOK) return 2;
    osSemaphoreId s = osSemaphoreCreate(osSemaphore(cSema), 1);
    /* The semaphore starts with one token, so the zero-wait get reports 1 token and the release
       puts it back. */
    if (s == NULL || osSemaphoreWait(s, 0) != 1 || osSemaphoreRelease(s) != osOK) return 3;
    osMessageQId q = osMessageCreate(osMessageQ(cQueue), NULL);
    if (q == NULL) return 4;
    /* The queue handle goes in as the thread's argument, and cWorker casts it back. */
    if (osThreadCreate(osThread(cWorker), q) == NULL) return 5;
    if (osMessagePut(q, 11, 0) != osOK || osMessagePut(q, 22, 0) != osOK) return 6;
    /* Blocking here lets the worker run and take both messages before the delay times out. */
    if (osDelay(5) != osEventTimeout) return 7;
    return 0;
}
