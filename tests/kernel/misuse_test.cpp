// Mistakes a first program makes. Each is refused with nothing changed, or
// stops the system with a halt that names it; none acts on a task that did
// not ask or writes outside an object.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"
#include "Velkor_internal.h"

#if !defined(__arm__)
#include <cstdio>
#include <sys/resource.h>
#endif

namespace {

constexpr int kIrq = 5;
constexpr char kInHandler[] = "waiting service called from an interrupt handler";

SemaDesc g_mtx = {nullptr, nullptr, nullptr, G_OSnoName, nullptr, 1};
SemaDesc g_sem = {nullptr, nullptr, nullptr, G_OSnoName, nullptr, 1};

// A better task takes g_mtx and parks holding it.
TaskDesc* heldByAnother() {
    kt::spawn("holder", 1, [] {
        MTXlock(&g_mtx, -1);
        TSKsleep(-1);
    });
    TSKsleep(1);  // the holder runs while this task sleeps
    return g_mtx.Owner;
}

// Runs fct as the handler of an interrupt raised now.
void fromHandler(OSisrFct fct) {
    G_OSisrTbl[kIrq + 1] = fct;
    kt::irq(kIrq);
}

} // namespace

KT_SCENARIO(UnlockByATaskThatDoesNotHoldTheMutexIsRefused) {
    TaskDesc* const holder = heldByAnother();
    KT_TRUE(holder != nullptr && holder != G_OStaskNow);
    KT_EQ(MTXunlock(&g_mtx), 1);
    KT_EQ(g_mtx.Owner, holder);
    KT_EQ(g_mtx.Value, 0);
    KT_EQ(holder->MtxOwned, &g_mtx);
    KT_EQ(MTXlock(&g_mtx, 0), 1);  // still the holder's
}

KT_SCENARIO(UnlockOfAFreeMutexIsRefused) {
    KT_EQ(MTXunlock(&g_mtx), 1);
    KT_EQ(g_mtx.Value, 1);
    KT_EQ(MTXlock(&g_mtx, 0), 0);
    KT_EQ(MTXunlock(&g_mtx), 0);
    KT_EQ(MTXunlock(&g_mtx), 1);  // one unlock more than locks
    KT_EQ(g_mtx.Value, 1);
    KT_EQ(g_mtx.Owner, nullptr);
    KT_EQ(G_OStaskNow->MtxOwned, nullptr);
}

// A waiting service from a handler would act on the task it interrupted.
#define KT_HANDLER_MISUSE(name, call) \
    KT_HALT_SCENARIO(name, kInHandler) { fromHandler([] { call; }); }

KT_HANDLER_MISUSE(SEMwaitFromAHandlerHalts, SEMwait(&g_sem, 5))
KT_HANDLER_MISUSE(SEMwaitBinFromAHandlerHalts, SEMwaitBin(&g_sem, 0))
KT_HANDLER_MISUSE(MTXlockFromAHandlerHalts, MTXlock(&g_mtx, -1))
KT_HANDLER_MISUSE(MTXunlockFromAHandlerHalts, MTXunlock(&g_mtx))
KT_HANDLER_MISUSE(TSKsleepFromAHandlerHalts, TSKsleep(3))
KT_HANDLER_MISUSE(EVTwaitFromAHandlerHalts, EVTwait(-1))

// The tick hook is a handler too.
KT_HALT_SCENARIO(MTXlockFromTheTickHookHalts, kInHandler) {
    kt::onTick([] { MTXlock(&g_mtx, 0); });
    kt::tick();
}

#if OS_SET_PRIORITY
KT_SCENARIO(LevelOutsideTheReadyTableIsRefused) {
    TaskDesc* const t = kt::spawn("parked", 2, [] {}, false);
    const int32_t outside[] = {-1, OS_LEVELS, OS_LEVELS + 5, INT32_MIN};
    for (int32_t level : outside) {
        KT_EQ(TSKsetPrio(t, level), 1);
        KT_EQ(TSKsetPrio(G_OStaskNow, level), 1);
    }
    KT_EQ(t->Prio, 2);
    KT_EQ(TSKsetPrio(t, OS_LEVELS - 1), 0);
    KT_EQ(t->Prio, OS_LEVELS - 1);
}
#endif

#if OS_NAMED_OBJECTS
namespace {

void nothing() {}

struct Creation {
    int32_t level;
    int32_t stackBytes;
    OStaskFct fct;
    bool made;
};
constexpr Creation kCreations[] = {
    {-1, 1024, nothing, false},        {OS_LEVELS, 1024, nothing, false}, {2, 0, nothing, false},
    {2, 24, nothing, false},           {2, 40, nothing, false},           {2, OS_STACK_MIN - 1, nothing, false},
    {2, -8, nothing, false},           {2, 1024, nullptr, false},  // a first run would jump to 0
    {OS_LEVELS - 1, OS_STACK_MIN, nothing, true},
};

// What a creation takes: the list head and, in the pool set, both pools.
struct Taken {
    TaskDesc* head;
    int32_t tasks, stackUnits;
    bool operator==(const Taken& o) const { return head == o.head && tasks == o.tasks && stackUnits == o.stackUnits; }
};
Taken taken() {
#if OS_ALLOC == OS_ALLOC_POOLS
    return {g_TaskList, g_TaskIdxPool, g_StackIdxPool};
#else
    return {g_TaskList, 0, 0};
#endif
}

} // namespace

KT_SCENARIO(TaskWithoutRoomForItsFrameOrLevelIsRefused) {
    for (const Creation& c : kCreations) {
        const Taken before = taken();
        TaskDesc* const t = TSKcreate("c", c.level, c.stackBytes, c.fct, 1);
        KT_EQ(t != nullptr, c.made);
        if (!c.made) KT_TRUE(taken() == before);
    }
    TaskDesc* const smallest = TSKgetID("c");
    KT_EQ(TSKstkChk(smallest, 0) + TSKstkChk(smallest, 1), OS_STACK_MIN);
}

// A stack is used in 8-byte units, so the first stack pointer is 8-byte
// aligned as the procedure call standard wants, whatever size was asked.
KT_SCENARIO(EveryFirstStackPointerIsEightByteAligned) {
    const int32_t sizes[] = {200, 201, 203, 204, 206, 207};  // six fit the pool set's tasks
    for (int32_t bytes : sizes) {
        TaskDesc* const t = TSKcreate(nullptr, 2, bytes, [] {}, 0);
        KT_EQ(reinterpret_cast<uintptr_t>(t->SPsave) % 8, 0u);
        KT_EQ(TSKstkChk(t, 0) + TSKstkChk(t, 1), bytes / 8 * 8);
    }
}

KT_SCENARIO(MailboxWithoutRoomIsRefused) {
    MboxDesc* const m = MBX__open("m", 4);
    MboxDesc* const head = g_MboxList;
#if OS_ALLOC == OS_ALLOC_POOLS
    const int32_t boxes = g_MboxIdxPool, words = g_MboxBufIdxPool;
#endif
    KT_EQ(MBX__open("z", 0), nullptr);
    KT_EQ(MBX__open(nullptr, -3), nullptr);
    KT_EQ(MBX__open("m", 0), nullptr);  // even where the name exists
    // A ring whose byte count would overflow: no ring of 0 bytes, no pool
    // count wrapped.
    KT_EQ(MBX__open("z", OS_MBOX_SIZE_MAX + 1), nullptr);
    KT_EQ(MBX__open(nullptr, INT32_MAX), nullptr);
    KT_EQ(MBX__open("m", INT32_MAX), nullptr);
    KT_EQ(g_MboxList, head);
#if OS_ALLOC == OS_ALLOC_POOLS
    KT_EQ(g_MboxIdxPool, boxes);
    KT_EQ(g_MboxBufIdxPool, words);
#endif
    KT_EQ(MBX__open("m", 4), m);
}

// Creation needs the kernel mutex and a task to hold it: before OSstart
// there is neither.
KT_BEFORE_START_SCENARIO(CreationBeforeOSstartIsRefused) {
    KT_EQ(SEM__open("s", 0), nullptr);
    KT_EQ(SEM__open(nullptr, 1), nullptr);
    KT_EQ(MBX__open("m", 4), nullptr);
    KT_EQ(TSKcreate("t", 1, 1024, [] {}, 1), nullptr);
}

// A handler has no task to hold the kernel mutex for it.
KT_SCENARIO(CreationFromAHandlerIsRefused) {
    static SemaDesc* s;
    static MboxDesc* m;
    static TaskDesc* t;
    s = &g_sem;  // anything but NULL, so that the handler's answers show
    m = reinterpret_cast<MboxDesc*>(&g_sem);
    t = G_OStaskNow;
    fromHandler([] {
        s = SEM__open("s", 0);
        m = MBX__open("m", 4);
        t = TSKcreate("t", 1, 1024, [] {}, 1);
    });
    KT_EQ(s, nullptr);
    KT_EQ(m, nullptr);
    KT_EQ(t, nullptr);
    KT_EQ(G_OSmutex->Owner, nullptr);
}
#endif

#if OS_ALLOC == OS_ALLOC_HEAP && defined(__arm__)
// The host's allocator may grant any size; the board's heap is a few kB.
KT_HALT_SCENARIO(HeapExhaustionHalts, "heap exhausted") {
    TSKcreate("big", 1, 0x7FFFFFF8, [] {}, 0);
}
#endif

#if !defined(__arm__) && OS_ALLOC == OS_ALLOC_HEAP
// The host port's own limits: a host thread for every task, 256 at most.
KT_HALT_SCENARIO(MoreTasksThanTheHostPortKeepsHalt, "host port: task threads exhausted") {
    for (int i = 0; i < 300; ++i) TSKcreate(nullptr, 2, OS_STACK_MIN, [] {}, 0);
}
#endif

#if !defined(__arm__) && OS_ALLOC == OS_ALLOC_HEAP && !defined(__SANITIZE_ADDRESS__)
// No room left for a new task's host thread (its stack is mapped when the
// thread is made; the sanitizer's own mappings leave no such limit to set).
KT_HALT_SCENARIO(NoHostThreadForANewTaskHalts, "host port: no thread for a new task") {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    KT_TRUE(pages > 0);
    const rlimit room = {static_cast<rlim_t>(pages) * 4096 + (256 << 10), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &room);
    TSKcreate("t", 2, OS_STACK_MIN, [] {}, 0);
}
#endif

#if !defined(__arm__) && OS_ALLOC != OS_ALLOC_STATIC
// A descriptor of the program's own, made ready without a first frame: on the
// board the switch would load a stack pointer from nowhere.
KT_HALT_SCENARIO(SwitchToATaskWithoutAFrameHalts, "switch to a task without a context: task \"bare\"") {
    static uint32_t nowhere[16];
    static TaskDesc bare;
    bare.Name = "bare";
    bare.Priv.Name = G_OSprivName;
    bare.Priv.Waiters = &bare;  // dormant on its own Priv
    bare.Blocked = &bare.Priv;
    bare.Prio = 1;
    bare.SPsave = nowhere;
    TSKresume(&bare);
    TSKsleep(1);  // "bare" is the best ready task now
}
#endif

// ---- the kernel's own tasks ----
// "Idle" is what keeps a task ready: it is never suspended, re-levelled or
// made to wait, from a task or from a handler.

namespace {
constexpr char kIdleSuspended[] = "\"Idle\" suspended";
constexpr char kIdleLevel[] = "\"Idle\" given another level";
constexpr char kIdleWaits[] = "\"Idle\" would wait: IdleTask must never block";
SemaDesc g_empty = {nullptr, nullptr, nullptr, G_OSnoName, nullptr, 0};
intptr_t g_ring[3];
MboxDesc g_emptyBox = {{nullptr, nullptr, nullptr, G_OSnoName, nullptr, 0}, g_ring, G_OSnoName, nullptr, 2, 0, 2};

// Lets "Idle" run `call` in its loop: this task parks, no other is ready.
void fromIdle(kt::IdleFn call) {
    kt::onIdle(call);
    TSKsleep(-1);
}
} // namespace

KT_HALT_SCENARIO(SuspendingIdleHalts, kIdleSuspended) { TSKsuspend(TSKidle); }
KT_HALT_SCENARIO(SuspendingIdleFromAHandlerHalts, kIdleSuspended) {
    fromHandler([] { TSKsuspend(TSKidle); });
}

#if OS_SET_PRIORITY
KT_HALT_SCENARIO(AnotherLevelForIdleHalts, kIdleLevel) { TSKsetPrio(TSKidle, 2); }
KT_HALT_SCENARIO(AnotherLevelForIdleFromAHandlerHalts, kIdleLevel) {
    fromHandler([] { TSKsetPrio(TSKidle, 0); });
}
// Its own level is no change: a yield of the idle level.
KT_SCENARIO(IdleSetToItsOwnLevelStaysThere) {
    KT_EQ(TSKsetPrio(TSKidle, OS_LEVELS - 1), 0);
    KT_EQ(TSKidle->Prio, OS_LEVELS - 1);
    KT_EQ(g_TaskRdy[OS_LEVELS - 1], TSKidle);
}
#endif

// Every way of waiting, as an IdleTask that blocks would.
#define KT_IDLE_WAITS(name, call) \
    KT_HALT_SCENARIO(name, kIdleWaits) { fromIdle([] { call; }); }
KT_IDLE_WAITS(IdleThatSleepsHalts, TSKsleep(5))
KT_IDLE_WAITS(IdleThatWaitsForATokenWithATimeOutHalts, SEMwaitBin(&g_empty, 3))
KT_IDLE_WAITS(IdleThatWaitsForEventsHalts, (G_OStaskNow->EvtAND = 1, G_OStaskNow->EvtOR = 0, EVTwait(-1)))
KT_IDLE_WAITS(IdleThatWaitsForAMessageHalts, intptr_t m; MBXget(&g_emptyBox, &m, -1))
KT_IDLE_WAITS(IdleThatWaitsForRoomHalts, (MBXput(&g_emptyBox, 1, 0), MBXput(&g_emptyBox, 2, 0), MBXput(&g_emptyBox, 3, -1)))
KT_HALT_SCENARIO(IdleThatWaitsForAMutexHalts, kIdleWaits) {
    heldByAnother();
    fromIdle([] { MTXlock(&g_mtx, -1); });
}
#if OS_CHECK_CALLS
// The quick front's wait without a time-out tests it only in the checked builds.
KT_IDLE_WAITS(IdleThatSleepsForEverHalts, TSKsleep(-1))
KT_IDLE_WAITS(IdleThatWaitsForATokenHalts, SEMwait(&g_empty, -1))
#endif

// What "Idle" may do: try once, and be the target of what changes nothing.
KT_SCENARIO(IdleMayTryAndBeResumedOrSignalled) {
    static int32_t tried = -1;
    kt::onIdle([] {
        tried = SEMwait(&g_empty, 0);
        kt::onIdle(nullptr);
        kt::tick();
    });
    TSKsleep(1);
    KT_EQ(tried, 1);
    KT_EQ(TSKresume(TSKidle), 0);
    KT_EQ(EVTset(TSKidle, 4), 0);
    KT_EQ(TSKidle->Blocked, nullptr);
    KT_EQ(TSKidle->SuspRqst, 0);
}

// "A&E" is a task like any other: it may be suspended and resumed.
KT_SCENARIO(AdamEveIsAnOrdinaryTarget) {
    static TaskDesc* ae;
    ae = G_OStaskNow;
    kt::spawn("resumer", OS_LEVELS - 2, [] { TSKresume(ae); });
    KT_EQ(TSKsuspend(ae), 0);  // parks at the end of this call, the resumer wakes it
    KT_EQ(ae->SuspRqst, 0);
    KT_EQ(G_OStaskNow, ae);
}

// ---- start-up ----
// A second start changes nothing: the same "A&E", "Idle", table and tick.
KT_SCENARIO(SecondOSstartChangesNothing) {
    TaskDesc* const ae = G_OStaskNow;
    TaskDesc* const idle = TSKidle;
    const int32_t level = ae->Prio;
    G_OSisrTbl[kIrq + 1] = [] {};
    OSstart();
    KT_EQ(G_OStaskNow, ae);
    KT_EQ(TSKidle, idle);
    KT_EQ(ae->Prio, level);
    KT_EQ(G_OSisrTbl[0], TIMtick);
    KT_TRUE(G_OSisrTbl[kIrq + 1] != OSinvalidISR);
    KT_EQ(g_TaskRdy[OS_LEVELS - 1], idle);
    KT_EQ(idle->Next, nullptr);
#if OS_NAMED_OBJECTS
    KT_EQ(g_TaskList, idle);
    KT_EQ(g_MutexList, G_OSmutex);
#endif
    KT_EQ(TSKsleep(2), 1);  // the tick still counts time
}

KT_SCENARIO(StackCheckOfNoTaskIsMinusOne) { KT_EQ(TSKstkChk(nullptr, 0), -1); }

#if OS_CHECK_CALLS
// ---- the checked builds' entry: a call before OSstart, a NULL object, the
// wrong kind of object, a call inside the engine; each halts before anything
// changes ----
namespace {
constexpr char kBeforeStart[] = "kernel service called before OSstart";
constexpr char kNullObject[] = "kernel service called with a NULL object";
constexpr char kMutexAsSemaphore[] = "semaphore service on a mutex";
constexpr char kSemaphoreAsMutex[] = "mutex service on a semaphore";
} // namespace

#define KT_BEFORE_START(name, call) \
    KT_BEFORE_START_HALT_SCENARIO(name, kBeforeStart) { call; }
KT_BEFORE_START(SEMpostBeforeOSstartHalts, SEMpost(&g_sem))
KT_BEFORE_START(MTXlockBeforeOSstartHalts, MTXlock(&g_mtx, -1))
KT_BEFORE_START(MBXputBeforeOSstartHalts, MBXput(&g_emptyBox, 1, 0))
KT_BEFORE_START(MBXgetBeforeOSstartHalts, intptr_t m; MBXget(&g_emptyBox, &m, 0))
KT_BEFORE_START(EVTsetBeforeOSstartHalts, EVTset(TSKidle, 1))
KT_BEFORE_START(OSscheduleBeforeOSstartHalts, OSschedule())

#define KT_NULL_OBJECT(name, call) \
    KT_HALT_SCENARIO(name, kNullObject) { call; }
KT_NULL_OBJECT(SEMpostOfNullHalts, SEMpost(nullptr))
KT_NULL_OBJECT(SEMwaitOfNullHalts, SEMwait(nullptr, 0))
KT_NULL_OBJECT(MTXlockOfNullHalts, MTXlock(nullptr, 0))
KT_NULL_OBJECT(MTXunlockOfNullHalts, MTXunlock(nullptr))
KT_NULL_OBJECT(MBXputToNullHalts, MBXput(nullptr, 1, 0))
KT_NULL_OBJECT(MBXgetFromNullHalts, intptr_t m; MBXget(nullptr, &m, 0))
KT_NULL_OBJECT(MBXgetToNowhereHalts, MBXget(&g_emptyBox, nullptr, 0))
KT_NULL_OBJECT(EVTsetOfNullHalts, EVTset(nullptr, 1))
KT_NULL_OBJECT(TSKresumeOfNullHalts, TSKresume(nullptr))
KT_NULL_OBJECT(TSKsuspendOfNullHalts, TSKsuspend(nullptr))
#if OS_SET_PRIORITY
KT_NULL_OBJECT(TSKsetPrioOfNullHalts, TSKsetPrio(nullptr, 1))
#endif
// From a handler the halt comes in the handler, not later in the deferred run.
KT_NULL_OBJECT(SEMpostOfNullFromAHandlerHalts, fromHandler([] { SEMpost(nullptr); }))
KT_NULL_OBJECT(MBXputToNullFromAHandlerHalts, fromHandler([] { MBXput(nullptr, 1, 0); }))
KT_NULL_OBJECT(MBXgetFromNullFromAHandlerHalts, fromHandler([] { intptr_t m; MBXget(nullptr, &m, 0); }))
KT_NULL_OBJECT(EVTsetOfNullFromAHandlerHalts, fromHandler([] { EVTset(nullptr, 1); }))
KT_NULL_OBJECT(TSKresumeOfNullFromAHandlerHalts, fromHandler([] { TSKresume(nullptr); }))

// A held mutex has an owner: a semaphore service on it would give it a
// second holder (a post) or take it without the owner step (a wait).
KT_HALT_SCENARIO(SEMpostOnAHeldMutexHalts, kMutexAsSemaphore) {
    heldByAnother();
    SEMpost(&g_mtx);
}
KT_HALT_SCENARIO(SEMpostOnAHeldMutexFromAHandlerHalts, kMutexAsSemaphore) {
    heldByAnother();
    fromHandler([] { SEMpost(&g_mtx); });
}
KT_HALT_SCENARIO(SEMwaitOnItsOwnMutexHalts, kMutexAsSemaphore) {
    MTXlock(&g_mtx, -1);
    SEMwait(&g_mtx, 0);
}
// A count above 1 is no mutex's; so is a task's Priv.
KT_HALT_SCENARIO(MTXlockOnACountingSemaphoreHalts, kSemaphoreAsMutex) {
    SEMpost(&g_sem);  // 2 tokens
    MTXlock(&g_sem, 0);
}
KT_HALT_SCENARIO(MTXlockOnAPrivHalts, kSemaphoreAsMutex) { MTXlock(&TSKidle->Priv, 0); }
// A free mutex once locked is told by that.
KT_HALT_SCENARIO(SEMpostOnAFreeMutexLockedBeforeHalts, kMutexAsSemaphore) {
    MTXlock(&g_mtx, -1);
    MTXunlock(&g_mtx);
    SEMpost(&g_mtx);
}
// A free mutex of the program's own never locked looks like a semaphore
// counting 1; a post counts it past 1, and the next lock is told before it
// takes it.
KT_HALT_SCENARIO(MTXlockAfterAPostOnAFreeMutexHalts, kSemaphoreAsMutex) {
    SEMpost(&g_mtx);
    MTXlock(&g_mtx, 0);
}
#if OS_NAMED_OBJECTS
// The named sets keep each kind on a list of its own: told at once.
KT_HALT_SCENARIO(SEMpostOnAFreeNamedMutexHalts, kMutexAsSemaphore) { SEMpost(SEM__open("free", 1)); }
KT_HALT_SCENARIO(MTXlockOnANamedSemaphoreHalts, kSemaphoreAsMutex) { MTXlock(SEM__open("empty", 0), 0); }
#endif

#if OS_TIMER_SERVICES
// A timer-service callback runs inside the engine, which must not be entered again.
KT_HALT_SCENARIO(ServiceFromATimerCallbackHalts, "kernel service called inside the engine (a timer-service callback)") {
    static TimSrvDesc entry;
    entry.TsAction = TS_ACT_CALL;
    entry.TsFct = [](intptr_t) { SEMpost(&g_sem); };
    Velkor(RQ_TIMSRV | RQ_OWNER, &entry, 1);
    TSKsleep(3);
}
#endif
#endif  // OS_CHECK_CALLS
