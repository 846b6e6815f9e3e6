// How a task ends. A task function that returns leaves its task dormant,
// except "Idle" and a task that still holds a mutex, which halt. In the
// static set a CMSIS-RTOS thread ends for good (osThreadTerminate, or its
// function returned): wherever it waited, its wait ends with it, and what it
// waited for is left to the others.
#include "harness.h"
#include "ktest.h"
#include "trace_story.h"

#include "Velkor.h"
#include "Velkor_internal.h"

#if OS_ALLOC == OS_ALLOC_STATIC
#include "cmsis_os.h"
#endif

namespace {

SemaDesc g_kmtx = {nullptr, nullptr, nullptr, G_OSnoName, nullptr, 1};

} // namespace

KT_HALT_SCENARIO(TaskReturningWithAMutexHalts, "task ended holding a mutex: task \"keeper\"") {
    kt::spawn("keeper", 1, [] { MTXlock(&g_kmtx, -1); });
    TSKsleep(1);
}

KT_HALT_SCENARIO(IdleTaskThatReturnsHalts, "IdleTask returned") {
    kt::idleReturns();
    TSKsleep(1);
}

// The halt is for a mutex still held: one given back ends as before.
KT_SCENARIO(TaskReturningAfterItsUnlockIsDormant) {
    TaskDesc* const t = kt::spawn("keeper", 1, [] {
        MTXlock(&g_kmtx, -1);
        MTXunlock(&g_kmtx);
        kt::trace('k');
    });
    TSKsleep(1);
    KT_STORY("k");
    KT_EQ(t->Blocked, &t->Priv);
    KT_EQ(g_kmtx.Owner, nullptr);
}

#if OS_ALLOC == OS_ALLOC_STATIC
namespace {

constexpr int kIrq = 5;

// What a thread waits for when it is terminated, and what shows afterwards
// that its wait ended with it: the token, the mutex, the message or the room
// goes to whoever comes next, and nothing of it reaches the ended thread.
struct EndingRow {
    const char* name;
    void (*prepare)();  // by the scenario, before the thread starts
    void (*wait)();     // by the thread; it never comes back
    void (*after)();    // by the scenario, once the thread has ended
};

osSemaphoreDef(endSem);
osMutexDef(endMtx);
osMessageQDef(endQ, 1, int);
osSemaphoreId g_sem;
osMutexId g_mtx;
osMessageQId g_q;
osThreadId g_victim;

// Ended for good, as the layer's calls see it: a thread parked or ended
// answers its signal set with 0x80000000, and no flag is set by it.
bool ended(osThreadId t) { return osSignalSet(t, 0) == INT32_MIN; }

void nothing() {}

void tokenStaysForTheLiving() {
    KT_EQ(osSemaphoreRelease(g_sem), osOK);
    KT_EQ(g_sem->Value, 1);
    KT_EQ(osSemaphoreWait(g_sem, 0), 1);
}

void noTimeOutLeft() { KT_EQ(g_TimeOutList, nullptr); }

const EndingRow kEndingRows[] = {
    {"semaphore", nothing, [] { osSemaphoreWait(g_sem, osWaitForever); }, tokenStaysForTheLiving},
    {"semaphore with a time-out", nothing, [] { osSemaphoreWait(g_sem, 1000); },
     [] {
         noTimeOutLeft();
         tokenStaysForTheLiving();
     }},
    {"mutex", nothing, [] { osMutexWait(g_mtx, osWaitForever); },
     [] {
         KT_EQ(osMutexRelease(g_mtx), osOK);
         KT_EQ(g_mtx->Owner, nullptr);
         KT_EQ(g_mtx->Value, 1);
         KT_EQ(osMutexWait(g_mtx, 0), osOK);  // held again for the next rows
     }},
    {"mutex with a time-out", nothing, [] { osMutexWait(g_mtx, 1000); },
     [] {
         noTimeOutLeft();
         KT_EQ(g_mtx->Waiters, nullptr);
     }},
    {"queue, reading", nothing, [] { osMessageGet(g_q, osWaitForever); },
     [] {
         KT_EQ(osMessagePut(g_q, 7, 0), osOK);
         const osEvent e = osMessageGet(g_q, 0);
         KT_EQ(e.status, osEventMessage);
         KT_EQ(e.value.v, 7u);
     }},
    {"queue, writing", [] { KT_EQ(osMessagePut(g_q, 5, 0), osOK); }, [] { osMessagePut(g_q, 9, osWaitForever); },
     [] {
         KT_EQ(osMessageGet(g_q, 0).value.v, 5u);
         KT_EQ(osMessageGet(g_q, 0).status, osOK);  // its message never went in
     }},
    {"signals", nothing, [] { osSignalWait(1, osWaitForever); }, nothing},
    {"sleep", nothing, [] { osDelay(50); }, noTimeOutLeft},
    {"ready behind the scenario", nothing, [] { osThreadSetPriority(G_OStaskNow, osPriorityLow); }, nothing},
};
constexpr unsigned kEndingRowCount = sizeof kEndingRows / sizeof kEndingRows[0];

void victim(void const* argument) {
    static_cast<const EndingRow*>(argument)->wait();
    kt::trace('!');
}
osThreadDef(victim, osPriorityHigh, kEndingRowCount + 2, 512);

void makeObjects() {
    g_sem = osSemaphoreCreate(osSemaphore(endSem), 1);
    KT_EQ(osSemaphoreWait(g_sem, 0), 1);  // count 0, maximum 1
    g_mtx = osMutexCreate(osMutex(endMtx));
    g_q = osMessageCreate(osMessageQ(endQ), nullptr);
}

// A row's failure names the row.
void rowTrue(const EndingRow& row, bool holds, const char* what, int line) {
    if (holds) return;
    kt::failText(__FILE__, line, what);
    kt::failText(__FILE__, line, row.name);
}
#define ROW_TRUE(row, cond) rowTrue((row), (cond), #cond, __LINE__)

} // namespace

KT_SCENARIO(TerminatedThreadsWaitEndsWithIt) {
    makeObjects();
    KT_EQ(osMutexWait(g_mtx, 0), osOK);  // held by the scenario
    for (const EndingRow& row : kEndingRows) {
        row.prepare();
        g_victim = osThreadCreate(osThread(victim), const_cast<EndingRow*>(&row));
        ROW_TRUE(row, g_victim != nullptr);  // it ran into its wait at once
        ROW_TRUE(row, osThreadTerminate(g_victim) == osOK);
        ROW_TRUE(row, ended(g_victim));
        ROW_TRUE(row, g_victim->ToutPrev == nullptr);
        row.after();
        ROW_TRUE(row, osThreadTerminate(g_victim) == osErrorResource);  // once
        TSKresume(g_victim);  // nothing takes an ended thread back into its call
    }
    osDelay(100);
    KT_STORY("");  // no ended thread came back from its wait
}

// What ends a wait and what ends the thread meet in one engine run: a
// release and an expiry that handlers post while the termination runs are
// carried out after it, and reach the living only.
KT_SCENARIO(WaitEndedByAHandlerDuringTheTerminationStaysEnded) {
    makeObjects();
    struct Adversary {
        void (*wait)();
        OSisrFct handler;
    };
    static const Adversary kAdversaries[] = {
        {[] { osSemaphoreWait(g_sem, osWaitForever); }, [] { SEMpost(g_sem); }},
        {[] { osSemaphoreWait(g_sem, 5); }, [] { kt::ticks(2); }},
    };
    static bool armed;
    static EndingRow rows[2];
    for (unsigned i = 0; i < 2; ++i) {
        const Adversary& a = kAdversaries[i];
        EndingRow& r = rows[i];
        r = {"adversary", nothing, a.wait, nothing};
        g_victim = osThreadCreate(osThread(victim), &r);
        G_OSisrTbl[kIrq + 1] = a.handler;
        armed = true;
        kt::onProbe([](int32_t point) {
            if (point != OS_PROBE_PASS_HEAD || !armed) return;
            armed = false;
            kt::irq(kIrq);
        });
        KT_EQ(osThreadTerminate(g_victim), osOK);
        kt::onProbe(nullptr);
        KT_TRUE(!armed);
        KT_TRUE(ended(g_victim));
        KT_EQ(g_TimeOutList, nullptr);
        KT_EQ(g_sem->Value, i == 0 ? 1 : 0);  // the posted token is left for whoever waits next
        osSemaphoreWait(g_sem, 0);
    }
    osDelay(100);
    KT_STORY("");
}

// Refusals: nothing ends, nothing changes.
KT_SCENARIO(TerminationsThatCannotBeAreRefused) {
    makeObjects();
    static osStatus selfStatus;
    // A thread that holds a mutex: its waiters would wait for ever.
    static const EndingRow holdsAndEndsItself = {"holds, ends itself", nothing, [] {
        osMutexWait(g_mtx, osWaitForever);
        selfStatus = osThreadTerminate(G_OStaskNow);
        osMutexRelease(g_mtx);
        osSignalWait(1, osWaitForever);
    }, nothing};
    osThreadId t = osThreadCreate(osThread(victim), const_cast<EndingRow*>(&holdsAndEndsItself));
    KT_EQ(selfStatus, osErrorResource);
    KT_EQ(g_mtx->Owner, nullptr);  // it ran on and let the mutex go
    KT_EQ(osSignalSet(t, 1), 0);   // alive: its flags answer
    KT_STORY("!");
    kt::traceClear();

    static const EndingRow holds = {"holds", nothing, [] {
        osMutexWait(g_mtx, osWaitForever);
        osSignalWait(1, osWaitForever);
    }, nothing};
    t = osThreadCreate(osThread(victim), const_cast<EndingRow*>(&holds));
    KT_EQ(osThreadTerminate(t), osErrorResource);
    KT_EQ(g_mtx->Owner, t);
    KT_EQ(osSignalSet(t, 0), 0);
    KT_TRUE(t->Blocked == &t->Priv && t->EvtAND != 0);  // still waiting for its flag

    // The kernel's own tasks are no thread of the layer; nor is an object
    // of another kind.
    const osThreadId notThreads[] = {nullptr, G_AdamEve, TSKidle, reinterpret_cast<osThreadId>(g_sem),
                                     reinterpret_cast<osThreadId>(g_mtx), reinterpret_cast<osThreadId>(g_q)};
    for (osThreadId id : notThreads) KT_EQ(osThreadTerminate(id), osErrorParameter);
    KT_EQ(TSKidle->Blocked, nullptr);
    KT_EQ(G_AdamEve->Blocked, nullptr);
}
#endif
