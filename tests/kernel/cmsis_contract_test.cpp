// The CMSIS-RTOS layer's contract where a program gets it wrong: an Id of
// another kind or none, a call from where it cannot be served (a handler, a
// timer-service callback, before osKernelStart), a creation whose storage
// would not hold it, a second start. Each is refused with its documented
// answer and changes nothing. The layer runs over the static set, so these
// run in that set's kernel suite, on the host and under QEMU.
#include "harness.h"
#include "ktest.h"
#include "trace_story.h"

#include "Velkor.h"
#include "Velkor_internal.h"

#if OS_ALLOC == OS_ALLOC_STATIC
#include "cmsis_os.h"

#include <string.h>

namespace {

constexpr int kIrq = 5;
constexpr intptr_t kNull = 0;

osSemaphoreDef(cSem);
osMutexDef(cMtx);
osMutexDef(cMtxNeverMade);
osMessageQDef(cQ, 2, int);
osSemaphoreId g_sem;
osMutexId g_mtx;
osMessageQId g_q;
osThreadId g_thread;

void waitsForAFlag(void const*) {
    osSignalWait(1, osWaitForever);
    kt::trace('w');
}
void spare(void const*) { kt::trace('s'); }
osThreadDef(waitsForAFlag, osPriorityHigh, 1, 512);
osThreadDef(spare, osPriorityIdle, 2, 512);

// A semaphore of maximum 2 at 0, a free mutex, an empty queue, a thread
// waiting for a flag.
void makeObjects() {
    g_sem = osSemaphoreCreate(osSemaphore(cSem), 2);
    osSemaphoreWait(g_sem, 0);
    osSemaphoreWait(g_sem, 0);
    g_mtx = osMutexCreate(osMutex(cMtx));
    g_q = osMessageCreate(osMessageQ(cQ), nullptr);
    g_thread = osThreadCreate(osThread(waitsForAFlag), nullptr);
}

// Nothing a refused call could have touched has changed.
void objectsAsMade() {
    KT_EQ(g_sem->Value, 0);
    KT_EQ(g_mtx->Owner, nullptr);
    KT_EQ(g_mtx->Value, 1);
    KT_EQ(osMessageGet(g_q, 0).status, osOK);  // empty
    KT_EQ(g_thread->Prio, 1);
    KT_EQ(g_thread->EvtPend, 0u);
    KT_TRUE(g_thread->Blocked == &g_thread->Priv && g_thread->EvtAND != 0);
    KT_EQ(TSKidle->Prio, OS_LEVELS - 1);
    KT_EQ(TSKidle->Blocked, nullptr);
    KT_EQ(G_AdamEve->Prio, 3);
}

void rowEq(const char* row, intptr_t actual, intptr_t expected, int line) {
    if (actual == expected) return;
    kt::fail(__FILE__, line, row, actual, expected);
}
#define ROW_EQ(row, actual, expected) rowEq((row), static_cast<intptr_t>(actual), static_cast<intptr_t>(expected), __LINE__)

// ---- Ids ----

enum Kind { kThread, kMutex, kSemaphore, kQueue };

struct IdCall {
    const char* name;
    Kind kind;
    intptr_t (*call)(void* id);
    intptr_t refused;
};

const IdCall kIdCalls[] = {
    {"osThreadSetPriority", kThread, [](void* id) -> intptr_t { return osThreadSetPriority(static_cast<osThreadId>(id), osPriorityLow); }, osErrorParameter},
    {"osThreadTerminate", kThread, [](void* id) -> intptr_t { return osThreadTerminate(static_cast<osThreadId>(id)); }, osErrorParameter},
    {"osSignalSet", kThread, [](void* id) -> intptr_t { return osSignalSet(static_cast<osThreadId>(id), 1); }, INT32_MIN},
    {"osMutexWait", kMutex, [](void* id) -> intptr_t { return osMutexWait(static_cast<osMutexId>(id), 0); }, osErrorParameter},
    {"osMutexRelease", kMutex, [](void* id) -> intptr_t { return osMutexRelease(static_cast<osMutexId>(id)); }, osErrorParameter},
    {"osSemaphoreWait", kSemaphore, [](void* id) -> intptr_t { return osSemaphoreWait(static_cast<osSemaphoreId>(id), 0); }, -1},
    {"osSemaphoreRelease", kSemaphore, [](void* id) -> intptr_t { return osSemaphoreRelease(static_cast<osSemaphoreId>(id)); }, osErrorParameter},
    {"osMessagePut", kQueue, [](void* id) -> intptr_t { return osMessagePut(static_cast<osMessageQId>(id), 1, 0); }, osErrorParameter},
    {"osMessageGet", kQueue, [](void* id) -> intptr_t { return osMessageGet(static_cast<osMessageQId>(id), 0).status; }, osErrorParameter},
};

} // namespace

// Every Id call, given what is not an Id of its kind: none, the kernel's own
// tasks (no definition's record, so no tag word before them), an Id of each
// other kind, the object of a definition never created.
KT_SCENARIO(IdsOfAnotherKindOrNoneAreRefused) {
    makeObjects();
    struct WrongId {
        void* id;
        int kind;  // the kind it is, or -1
    };
    const WrongId ids[] = {
        {nullptr, -1},
        {G_AdamEve, -1},
        {TSKidle, -1},
        {&os_mutex_def_cMtxNeverMade.mutex, -1},
        {g_thread, kThread},
        {g_mtx, kMutex},
        {g_sem, kSemaphore},
        {g_q, kQueue},
    };
    for (const IdCall& c : kIdCalls)
        for (const WrongId& w : ids)
            if (w.kind != c.kind) ROW_EQ(c.name, c.call(w.id), c.refused);
    objectsAsMade();
}

namespace {

// ---- contexts ----

constexpr intptr_t kServed = INTPTR_MIN;  // a handler may make the call: not a row here

struct ContextCall {
    const char* name;
    intptr_t (*call)();
    intptr_t fromHandler;
    intptr_t fromTimerCallback;
};

intptr_t made(const void* id) { return id == nullptr ? kNull : 1; }

const ContextCall kContextCalls[] = {
    {"osKernelStart", [] { return static_cast<intptr_t>(osKernelStart(osThread(spare), nullptr)); }, osErrorISR, osErrorOS},
    {"osThreadCreate", [] { return made(osThreadCreate(osThread(spare), nullptr)); }, kNull, kNull},
    {"osThreadSetPriority", [] { return static_cast<intptr_t>(osThreadSetPriority(g_thread, osPriorityLow)); }, osErrorISR, osErrorOS},
    {"osThreadTerminate", [] { return static_cast<intptr_t>(osThreadTerminate(g_thread)); }, osErrorISR, osErrorOS},
    {"osDelay", [] { return static_cast<intptr_t>(osDelay(20)); }, osErrorISR, osErrorOS},
    {"osSignalSet", [] { return static_cast<intptr_t>(osSignalSet(g_thread, 2)); }, kServed, INT32_MIN},
    {"osSignalWait", [] { return static_cast<intptr_t>(osSignalWait(1, 20).status); }, osErrorISR, osErrorOS},
    {"osMutexCreate", [] { return made(osMutexCreate(osMutex(cMtxNeverMade))); }, kNull, kNull},
    {"osMutexWait", [] { return static_cast<intptr_t>(osMutexWait(g_mtx, 20)); }, osErrorISR, osErrorOS},
    {"osMutexRelease", [] { return static_cast<intptr_t>(osMutexRelease(g_mtx)); }, osErrorISR, osErrorOS},
    {"osSemaphoreCreate", [] { return made(osSemaphoreCreate(osSemaphore(cSem), 1)); }, kNull, kNull},
    {"osSemaphoreWait", [] { return static_cast<intptr_t>(osSemaphoreWait(g_sem, 20)); }, -1, -1},
    {"osSemaphoreRelease", [] { return static_cast<intptr_t>(osSemaphoreRelease(g_sem)); }, kServed, osErrorOS},
    {"osMessageCreate", [] { return made(osMessageCreate(osMessageQ(cQ), nullptr)); }, kNull, kNull},
    {"osMessagePut", [] { return static_cast<intptr_t>(osMessagePut(g_q, 3, 20)); }, kServed, osErrorOS},
    {"osMessageGet", [] { return static_cast<intptr_t>(osMessageGet(g_q, 20).status); }, kServed, osErrorOS},
};
constexpr unsigned kContextCallCount = sizeof kContextCalls / sizeof kContextCalls[0];

intptr_t g_answers[kContextCallCount];

void callAll(bool handler) {
    for (unsigned i = 0; i < kContextCallCount; ++i) {
        const ContextCall& c = kContextCalls[i];
        if (!handler || c.fromHandler != kServed) g_answers[i] = c.call();
    }
}

} // namespace

KT_SCENARIO(CallsAHandlerCannotMakeAreRefused) {
    makeObjects();
    G_OSisrTbl[kIrq + 1] = [] { callAll(true); };
    kt::irq(kIrq);
    for (unsigned i = 0; i < kContextCallCount; ++i)
        if (kContextCalls[i].fromHandler != kServed) ROW_EQ(kContextCalls[i].name, g_answers[i], kContextCalls[i].fromHandler);
    KT_EQ(os_mutex_def_cMtxNeverMade.tag, TAG_MTX_NEW);
    KT_EQ(osThread(spare)->used, 0u);
    objectsAsMade();
}

// A timer-service callback runs inside the engine: a kernel request from it
// would enter the engine again, so every call is refused and nothing of it
// happens later either.
KT_SCENARIO(CallsFromATimerServiceCallbackAreRefused) {
    makeObjects();
    static TimSrvDesc entry;
    entry = TimSrvDesc{};
    entry.TsAction = TS_ACT_CALL;
    entry.TsFct = [](intptr_t) { callAll(false); };
    Velkor(RQ_TIMSRV | RQ_OWNER, &entry, 1);
    kt::ticks(2);
    for (unsigned i = 0; i < kContextCallCount; ++i)
        ROW_EQ(kContextCalls[i].name, g_answers[i], kContextCalls[i].fromTimerCallback);
    osDelay(100);  // a refused put, release or flag never lands later
    KT_EQ(os_mutex_def_cMtxNeverMade.tag, TAG_MTX_NEW);
    KT_EQ(osThread(spare)->used, 0u);
    objectsAsMade();
    KT_STORY("");
}

// Before osKernelStart there is no kernel: only the creations that are their
// definition alone work, and a start with a definition it could not make a
// thread of starts nothing.
KT_BEFORE_START_SCENARIO(CallsBeforeTheKernelStartsAreRefused) {
    KT_EQ(osThreadCreate(osThread(spare), nullptr), nullptr);
    KT_EQ(osThread(spare)->tag, TAG_THRDEF_NEW);
    g_mtx = osMutexCreate(osMutex(cMtx));
    g_sem = osSemaphoreCreate(osSemaphore(cSem), 1);
    g_q = osMessageCreate(osMessageQ(cQ), nullptr);
    KT_TRUE(g_mtx != nullptr && g_sem != nullptr && g_q != nullptr);
    KT_EQ(osMutexWait(g_mtx, 0), osErrorOS);
    KT_EQ(osMutexRelease(g_mtx), osErrorOS);
    KT_EQ(osSemaphoreWait(g_sem, 0), -1);
    KT_EQ(osSemaphoreRelease(g_sem), osErrorOS);
    KT_EQ(osMessagePut(g_q, 1, 0), osErrorOS);
    KT_EQ(osMessageGet(g_q, 0).status, osErrorOS);
    KT_EQ(osDelay(10), osErrorOS);
    KT_EQ(osSignalWait(1, 0).status, osErrorOS);
    KT_EQ(g_mtx->Value, 1);
    KT_EQ(g_sem->Value, 1);
    osThreadDef_t noStack = *osThread(spare);
    noStack.stacksize = 16;
    KT_EQ(osKernelStart(nullptr, nullptr), osErrorParameter);
    KT_EQ(osKernelStart(&noStack, nullptr), osErrorParameter);
    KT_EQ(G_OSstarted, 0);
    KT_EQ(G_OStaskNow, nullptr);
}

KT_SCENARIO(SecondKernelStartIsRefused) {
    TaskDesc* const running = G_OStaskNow;
    const int32_t now = G_OStimCnt;
    KT_EQ(osKernelStart(osThread(spare), nullptr), osErrorOS);
    KT_EQ(osKernelStart(nullptr, nullptr), osErrorOS);
    KT_EQ(G_OStaskNow, running);
    KT_EQ(G_OSisrTbl[0], TIMtick);  // the handlers stay
    KT_EQ(osThread(spare)->used, 0u);
    KT_EQ(G_OStimCnt, now);
    osDelay(10);
    KT_TRUE(G_OStimCnt != now);  // the tick still counts
}

namespace {

// A stack pool with a guard on each side: a first frame built outside the
// pool shows in a guard.
constexpr uint64_t kGuard = 0x6A09E667F3BCC908ull;
struct GuardedPool {
    uint64_t before = kGuard;
    uint64_t pool[16] = {};
    uint64_t after = kGuard;
    bool intact() const { return before == kGuard && after == kGuard; }
};

} // namespace

// A stack without room for the first frame and the unit below it, or an
// instance whose place in the pool overflows, makes no thread; a queue
// without a place makes no queue.
KT_SCENARIO(CreationsTheirStorageCannotHoldAreRefused) {
    struct StackRow {
        uint32_t instances, bytes;
        bool made;
    };
    const StackRow rows[] = {
        {1, 0, false}, {1, 16, false}, {1, 40, false}, {1, OS_STACK_MIN - 1, false},
        {0x10000, 0x10000, false}, {1, OS_STACK_MIN, true},
    };
    for (const StackRow& r : rows) {
        static GuardedPool g;
        static ThreadInstDesc records[1];
        g = GuardedPool{};
        memset(records, 0, sizeof records);
        // At the idle level a thread queues behind "Idle" and never runs: a
        // 48-byte stack holds its first frame, not its calls.
        osThreadDef_t def = {osPriorityIdle, r.instances, r.bytes, spare, g.pool, 0, "small", TAG_THRDEF_NEW, records};
        const osThreadId t = osThreadCreate(&def, nullptr);
        KT_EQ(t != nullptr, r.made);
        KT_EQ(def.used, r.made ? 1u : 0u);
        KT_EQ(def.tag, r.made ? TAG_THRDEF : TAG_THRDEF_NEW);
        KT_TRUE(g.intact());
    }

    static intptr_t ring[2];
    osMessageQDef_t none = {0, sizeof(int), ring, "none", TAG_MSGQ_NEW, {}};
    KT_EQ(osMessageCreate(&none, nullptr), nullptr);
    KT_EQ(none.tag, TAG_MSGQ_NEW);
    osMessageQDef_t noRing = {1, sizeof(int), nullptr, "noRing", TAG_MSGQ_NEW, {}};
    KT_EQ(osMessageCreate(&noRing, nullptr), nullptr);
    KT_EQ(noRing.tag, TAG_MSGQ_NEW);
    osDelay(20);
    KT_STORY("");
}

// A thread's release and a handler's meet at the maximum: the handler comes
// while the thread's release is on its way into the engine, so it counts it
// and is refused rather than dropped later. A handler that interrupts any
// other kernel call is not refused for it.
KT_SCENARIO(ReleasesOfAThreadAndAHandlerStopAtTheMaximum) {
    g_sem = osSemaphoreCreate(osSemaphore(cSem), 1);
    KT_EQ(osSemaphoreWait(g_sem, 0), 1);
    g_q = osMessageCreate(osMessageQ(cQ), nullptr);
    static osStatus fromHandler;
    static bool armed;
    G_OSisrTbl[kIrq + 1] = [] { fromHandler = osSemaphoreRelease(g_sem); };
    kt::onProbe([](int32_t point) {
        if (point != OS_PROBE_PASS_HEAD || !armed) return;
        armed = false;
        kt::irq(kIrq);
    });
    struct Row {
        osStatus (*thread)();
        osStatus threadAnswer, handlerAnswer;
    };
    const Row rows[] = {
        {[] { return osSemaphoreRelease(g_sem); }, osOK, osErrorResource},  // the handler's would be one too many
        {[] { return osMessagePut(g_q, 1, 0); }, osOK, osOK},               // another call: the handler's counts
    };
    for (const Row& r : rows) {
        KT_EQ(g_sem->Value, 0);
        fromHandler = osErrorOS;
        armed = true;
        KT_EQ(r.thread(), r.threadAnswer);
        KT_TRUE(!armed);
        KT_EQ(fromHandler, r.handlerAnswer);
        KT_EQ(g_sem->Value, 1);
        KT_EQ(osSemaphoreWait(g_sem, 0), 1);
    }
    kt::onProbe(nullptr);
}
#endif
