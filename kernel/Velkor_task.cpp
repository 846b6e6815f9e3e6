// Kernel start-up and task creation.
//
// OSstart turns its caller into the running task "A&E" and creates "Idle" at
// the lowest level. Where descriptors come from depends on the option set:
// two static records (static), the C library heap through OS_alloc (heap), or
// fixed pools (pools). Exhausting any of them halts; nothing is ever freed.

#include "Velkor_internal.h"

#include <cstdlib>
#include <cstring>

extern "C" {
TaskDesc* TSKidle;
int32_t G_OSmtxOK;
#if OS_NAMED_OBJECTS
TaskDesc* g_TaskList;
#endif
#if OS_ALLOC != OS_ALLOC_STATIC
SemaDesc g__OSmutex;
#endif
#if OS_ALLOC == OS_ALLOC_POOLS
TaskDesc g_TaskPool[OS_POOL_TASKS];
int32_t g_TaskIdxPool;
uint64_t g_StackPool[OS_POOL_STACK_UNITS];
int32_t g_StackIdxPool;
#endif
}

namespace {

[[maybe_unused]] constexpr char kMutexName[] = "OSmtx";

// The running task from OSstart on: first of level, its own tail.
void makeRunning(TaskDesc* t) {
    t->Tail = t;
    t->Prev = t;
    G_OStaskNow = t;
    g_TaskRdy[t->Prio] = t;
    t->Priv.Waiters = nullptr;
    t->Blocked = nullptr;
}

} // namespace

void os::fillStack(uint32_t* base, uint32_t* last) {
    for (uint32_t* w = base; w <= last; ++w) *w = OS_STACK_PATTERN;
}

#if OS_ALLOC == OS_ALLOC_STATIC

extern "C" {
uint32_t G_AdamEve__stack[2];  // "A&E" runs on the start-up stack
uint32_t TSKidle__stack[256];
TaskDesc G_AdamEve_s_ = {
    /*SPsave*/ G_AdamEve__stack,
    /*Priv*/ {&G_AdamEve_s_, nullptr, nullptr, G_OSprivName, nullptr, 8},
    /*Blocked*/ &G_AdamEve_s_.Priv, nullptr, nullptr, nullptr,
    /*Name*/ "A&E", nullptr, nullptr, nullptr,
    nullptr, nullptr, 0, 0,
    /*Prio*/ 0, 0,
    0, 0, 0, 0, 0,
    /*StkBase*/ G_AdamEve__stack,
    /*StkLast*/ G_AdamEve__stack,
    /*TaskFct*/ nullptr,
};
TaskDesc TSKidle_s_ = {
    /*SPsave*/ TSKidle__stack,
    /*Priv*/ {&TSKidle_s_, nullptr, nullptr, G_OSprivName, nullptr, sizeof TSKidle__stack},
    /*Blocked*/ &TSKidle_s_.Priv, nullptr, nullptr, nullptr,
    /*Name*/ "Idle", nullptr, nullptr, nullptr,
    nullptr, nullptr, 0, 0,
    /*Prio*/ OS_LEVELS - 1, 0,
    0, 0, 0, 0, 0,
    /*StkBase*/ TSKidle__stack,
    /*StkLast*/ TSKidle__stack + 255,
    /*TaskFct*/ IdleTask,
};
TaskDesc* G_AdamEve = &G_AdamEve_s_;
int32_t G_OSstarted;
}

extern "C" void OSstart(void) {
    // Once started, a second start would make a second "A&E" and "Idle" and
    // empty the handler table under the running tasks.
    if (G_OSmtxOK) return;
    for (OSisrFct& slot : G_OSisrTbl) slot = OSinvalidISR;
    G_OSstate[OS_STATE_NOPOST_WORD] = 1;
    G_OSmutex = OSstaticMutex();

    TaskDesc* ae = G_AdamEve;
    ae->Priv.Value = 0;
    os::fillStack(ae->StkBase, ae->StkLast);
    OSstack(ae->SPsave, 0, ae->TaskFct);
    ae->StkLast = nullptr;  // the start-up stack is never checked
    makeRunning(ae);
    G_OSstarted = 1;
    TSKsetPrio(ae, 3);  // the level of osPriorityNormal
    G_OSmtxOK = 1;

    TaskDesc* idle = &TSKidle_s_;
    TSKidle = idle;
    os::fillStack(idle->StkBase, idle->StkLast);
    idle->SPsave = OSstack(idle->SPsave, idle->Priv.Value, idle->TaskFct);
    idle->Priv.Value = 0;
    SEMpost(&idle->Priv);
}

#else  // heap or pools

namespace {

// The stack is used rounded down to 8-byte units, so that every first stack
// pointer is 8-byte aligned (the block is).
uint32_t* allocStack(int32_t& bytes) {
    if (bytes == 0) return nullptr;
    const int32_t units = bytes / 8;
    bytes = units * 8;
#if OS_ALLOC == OS_ALLOC_HEAP
    return static_cast<uint32_t*>(OS_alloc(bytes));
#else
    g_StackIdxPool -= units;
    if (g_StackIdxPool < 0) OSfatal(OS_HALT_STACK_POOL, nullptr);
    return reinterpret_cast<uint32_t*>(&g_StackPool[g_StackIdxPool]);  // from the top of the pool down
#endif
}

#if OS_ALLOC == OS_ALLOC_POOLS
// Out of line: GCC would otherwise copy the pool's count and its halt test
// into both of TSKcreate's paths (with and without a stack).
[[gnu::noinline]]
#endif
TaskDesc* allocTask() {
#if OS_ALLOC == OS_ALLOC_HEAP
    auto* t = static_cast<TaskDesc*>(OS_alloc(sizeof(TaskDesc)));
    std::memset(t, 0, sizeof *t);
    return t;
#else
    const int32_t index = g_TaskIdxPool;
    g_TaskIdxPool = index + 1;
    if (g_TaskIdxPool >= OS_POOL_TASKS + 1) OSfatal(OS_HALT_TASK_POOL, nullptr);
    return &g_TaskPool[index];  // zero since reset, never used before
#endif
}

} // namespace

#if OS_ALLOC == OS_ALLOC_HEAP
extern "C" void* OS_alloc(int32_t bytes) {
    void* block = std::malloc(static_cast<size_t>(bytes));
    if (block == nullptr) OSfatal(OS_HALT_HEAP_EXHAUSTED, nullptr);
    return block;
}
#endif

const char* os::keepName(const char* name) {
    if (name == nullptr) return G_OSnoName;
#if OS_ALLOC == OS_ALLOC_HEAP
    const size_t n = std::strlen(name) + 1;
    char* copy = static_cast<char*>(OS_alloc(static_cast<int32_t>(n)));
    std::memcpy(copy, name, n);
    return copy;
#else
    return name;  // callers pass texts that live for ever
#endif
}

namespace {

// The new task is dormant; "A&E" is built here too, before any check could pass.
TaskDesc* createTask(const char* name, int32_t prio, int32_t stackBytes, OStaskFct fct) {
    // "A&E" is created without a function and without the lock: nothing else runs yet.
    if (fct) MTXlock(G_OSmutex, -1);
    uint32_t* stack = allocStack(stackBytes);
    TaskDesc* t = allocTask();
    if (stack) {
        const int32_t words = stackBytes / 4;
        t->StkBase = stack;
        t->StkLast = stack + words - 1;
        os::fillStack(t->StkBase, t->StkLast);
    }
    t->SPsave = OSstack(stack, stackBytes, fct);
    t->Prio = prio;
    t->Priv.Name = G_OSprivName;
#if OS_INHERITANCE
    t->PrioBase = prio;
#endif
#if OS_TIME_SLICE
    t->RRmax = 100;
#endif
#if OS_ANTI_STARVE
    t->StrvOrig = prio;
    t->StrvPrio = 3;
    t->StrvRun = 200;
    t->StrvWait = 500;
#endif
    t->Name = os::keepName(name);
    t->Priv.Waiters = t;  // dormant
    t->Blocked = &t->Priv;
    t->Priv.Value = 0;
    t->TaskNext = g_TaskList;
    g_TaskList = t;
    if (fct) MTXunlock(G_OSmutex);
    return t;
}

} // namespace

extern "C" TaskDesc* TSKcreate(const char* name, int32_t prio, int32_t stackBytes, OStaskFct fct, int32_t autostart) {
    // A level past the ready table would be written outside it; a stack
    // without room for its first frame below its checked word would be
    // written outside its block; a task without a function would jump to 0
    // at its first run.
    if (!os::creationAllowed() || !OSlevelValid(prio) || stackBytes < OS_STACK_MIN || fct == nullptr) return nullptr;
    TaskDesc* const t = createTask(name, prio, stackBytes, fct);
    if (autostart) TSKresume(t);
    return t;
}

extern "C" void OSstart(void) {
    if (G_OSmtxOK) return;  // started already: as in the static set
    for (OSisrFct& slot : G_OSisrTbl) slot = OSinvalidISR;
    G_OSstate[OS_STATE_NOPOST_WORD] = 1;
    G_OSmutex = &g__OSmutex;
    g__OSmutex.Value = 1;
    g__OSmutex.Name = kMutexName;
    g_MutexList = &g__OSmutex;
#if OS_ALLOC == OS_ALLOC_POOLS
    g_MboxBufIdxPool = OS_POOL_MBOX_WORDS;
    g_StackIdxPool = OS_POOL_STACK_UNITS;
#endif
    makeRunning(createTask("A&E", 0, 0, nullptr));
    G_OSmtxOK = 1;
    TSKidle = TSKcreate("Idle", OS_LEVELS - 1, 1024, IdleTask, 1);
}

extern "C" TaskDesc* TSKgetID(const char* name) {
    if (name == nullptr || name[0] == '\0') return G_OStaskNow;
    // A task without a name carries G_OSnoName and is never found, as an
    // object without one is not.
    for (TaskDesc* t = g_TaskList; t; t = t->TaskNext)
        if (t->Name != G_OSnoName && std::strcmp(t->Name, name) == 0) return t;
    return nullptr;
}

#endif

namespace {

// A task function that returned leaves its task dormant, except where that
// would be for ever wrong: "Idle" is what keeps the lowest level ready, and
// a mutex still held would never reach its waiters. Both halt, naming it.
// Out of line, so that TSKstart, at the base of every task's stack, keeps
// no more than the function and its return address there.
[[gnu::noinline]] void taskFunctionReturned() {
    TaskDesc* const self = G_OStaskNow;
    if (self == TSKidle) OSfatal(OS_HALT_IDLE_RETURNED, self);
    if (self->MtxOwned != nullptr) OSfatal(OS_HALT_ENDED_HOLDING_MUTEX, self);
    SEMwait(&self->Priv, -1);  // dormant until resumed, then from the start
}

}  // namespace

// Every new task begins here, entered by the switch at the end of another
// task's pass; it finishes that engine call on its behalf.
extern "C" void TSKstart(OStaskFct fct) {
    G_OSstate[OS_STATE_ENGINE_WORD] = 0;
    OSschedule();
    for (;;) {
        fct();
        taskFunctionReturned();
    }
}

extern "C" int32_t TSKstkChk(const TaskDesc* task, int32_t free) {
    if (task == nullptr || task->StkLast == nullptr) return -1;
    int32_t n = 0;
    for (const uint32_t* w = task->StkBase; w <= task->StkLast && *w == OS_STACK_PATTERN; ++w) ++n;
    if (free) return 4 * n;
    const int32_t size = static_cast<int32_t>(reinterpret_cast<const char*>(task->StkLast) - reinterpret_cast<const char*>(task->StkBase)) + 4;
    return size - 4 * n;
}
