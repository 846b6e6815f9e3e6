// lwIP's OS layer, CMSIS-RTOS flavour: mailboxes, semaphores, mutexes,
// threads and the critical section through the CMSIS-RTOS functions alone,
// with static definitions only. See sys_arch.h for the contract.
//
// Slot scans and the thread count are serialised by G_LWIPmutex, which is
// also lwIP's critical section; it is recursive, so a creation may run
// inside a protected section.

#include "lwip/sys.h"

#include "cmsis_os.h"

#include <stdint.h>

static_assert(OS_TICK_PERIOD_US % 1000 == 0, "sys_now counts whole milliseconds per tick");
static_assert(LWIP_MAX_TASK >= 1, "lwIP needs its own thread at least");

extern "C" void LWIPthread(void const* argument);

#define LWIP_SLOT_NUMBERS(X) \
    X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16)

// ---- the definitions ----

osThreadDef(LWIPthread, osPriorityIdle, LWIP_MAX_TASK, LWIP_THREAD_STACK);
osMutexDef(G_LWIPmutex);
#define LWIP_MSGQ_DEF(n) osMessageQDef(LWIPmsgQ##n, LWIP_MBOX_MESSAGES, void*);
#define LWIP_SEM_DEF(n) osSemaphoreDef(LWIPsem##n);
#define LWIP_MTX_DEF(n) osMutexDef(LWIPmtx##n);
LWIP_SLOT_NUMBERS(LWIP_MSGQ_DEF)
LWIP_SLOT_NUMBERS(LWIP_SEM_DEF)
LWIP_SLOT_NUMBERS(LWIP_MTX_DEF)

// ---- the tables ----

#define LWIP_MSGQ_SLOT(n) {nullptr, osMessageQ(LWIPmsgQ##n)},
#define LWIP_SEM_SLOT(n) {nullptr, osSemaphore(LWIPsem##n)},
#define LWIP_MTX_SLOT(n) {nullptr, osMutex(LWIPmtx##n)},

extern "C" {
osMutexId G_LWIPmutex;
ThreadSlot G_MyThread[LWIP_MAX_TASK];
}

namespace {

DefSlot g_MyMsgQ[LWIP_SLOTS] = {LWIP_SLOT_NUMBERS(LWIP_MSGQ_SLOT)};
DefSlot g_MySema[LWIP_SLOTS] = {LWIP_SLOT_NUMBERS(LWIP_SEM_SLOT)};
DefSlot g_MyMutex[LWIP_SLOTS] = {LWIP_SLOT_NUMBERS(LWIP_MTX_SLOT)};
const char g_LWIPnames[LWIP_SLOTS][8] = {"LWIP_0", "LWIP_1",  "LWIP_2",  "LWIP_3",  "LWIP_4",  "LWIP_5",
                                         "LWIP_6", "LWIP_7",  "LWIP_8",  "LWIP_9",  "LWIP_10", "LWIP_11",
                                         "LWIP_12", "LWIP_13", "LWIP_14", "LWIP_15"};
int g_ThreadCnt;

// A semaphore is made with this much room above its initial count.
constexpr int32_t kSemaphoreHeadroom = 255;

class Locked {
public:
    Locked() { osMutexWait(G_LWIPmutex, osWaitForever); }
    ~Locked() { osMutexRelease(G_LWIPmutex); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Takes the first free slot whose definition can be created. A definition
// that cannot be created again (a thread still waits on its object) leaves
// its slot free and the next free one is tried; when none can be created,
// the creation fails.
template <typename Create>
err_t takeSlot(DefSlot (&table)[LWIP_SLOTS], DefSlot** handle, Create create) {
    DefSlot* taken = nullptr;
    {
        Locked locked;
        for (int i = 0; i < LWIP_SLOTS; ++i) {
            DefSlot& slot = table[i];
            if (slot.Id != nullptr) continue;
            void* id = create(slot.Def, g_LWIPnames[i]);
            if (id == nullptr) continue;
            slot.Id = id;
            taken = &slot;
            break;
        }
    }
    *handle = taken;
    return taken != nullptr ? ERR_OK : ERR_MEM;
}

void releaseSlot(DefSlot** handle) {
    if (*handle != nullptr) (*handle)->Id = nullptr;  // the object keeps its state until re-created
}

osMessageQId queueOf(sys_mbox_t* mbox) { return static_cast<osMessageQId>((*mbox)->Id); }
osSemaphoreId semaphoreOf(sys_sem_t* sem) { return static_cast<osSemaphoreId>((*sem)->Id); }
osMutexId mutexOf(sys_mutex_t* mutex) { return static_cast<osMutexId>((*mutex)->Id); }

// lwIP's time-out 0 waits for ever; the CMSIS-RTOS calls convert the rest.
uint32_t cmsisTimeOut(u32_t ms) { return ms == 0 ? osWaitForever : ms; }

u32_t fetch(sys_mbox_t* mbox, void** msg, uint32_t millisec) {
    const osEvent e = osMessageGet(queueOf(mbox), millisec);
    const bool got = e.status == osEventMessage;
    // lwIP passes a NULL message pointer when it only wants to drain the mailbox.
    if (msg != nullptr) *msg = got ? e.value.p : nullptr;
    return got ? 0 : SYS_ARCH_TIMEOUT;
}

// What a thread does that may not go on: it waits, and every other thread
// keeps running (a busy loop would starve the threads below it).
[[noreturn]] void waitForEver() {
    for (;;) osSignalWait(0, osWaitForever);
}

} // namespace

extern "C" void LWIPthread(void const* argument) {
    const auto* slot = static_cast<const ThreadSlot*>(argument);
    G_OStaskNow->Name = slot->name;
    slot->function(slot->argument);
    for (;;) osThreadTerminate(G_OStaskNow);  // the running thread's Id is its task
}

extern "C" {

void sys_init(void) {
    G_LWIPmutex = osMutexCreate(osMutex(G_LWIPmutex));
    g_ThreadCnt = 0;
}

u32_t sys_now(void) {
    return static_cast<uint32_t>(G_OStimCnt) * (OS_TICK_PERIOD_US / 1000u);
}

// ---- mailboxes ----

err_t sys_mbox_new(sys_mbox_t* mbox, int size) {
    (void)size;  // every queue holds LWIP_MBOX_MESSAGES
    return takeSlot(g_MyMsgQ, mbox, [](void* def, const char* name) -> void* {
        osMessageQId q = osMessageCreate(static_cast<osMessageQDef_t*>(def), nullptr);
        if (q != nullptr) q->Name = name;  // the header keeps the definition's name
        return q;
    });
}

void sys_mbox_free(sys_mbox_t* mbox) { releaseSlot(mbox); }

void sys_mbox_post(sys_mbox_t* mbox, void* msg) {
    osMessagePut(queueOf(mbox), reinterpret_cast<uintptr_t>(msg), osWaitForever);
}

err_t sys_mbox_trypost(sys_mbox_t* mbox, void* msg) {
    return osMessagePut(queueOf(mbox), reinterpret_cast<uintptr_t>(msg), 0) == osOK ? ERR_OK : ERR_MEM;
}

err_t sys_mbox_trypost_fromisr(sys_mbox_t* mbox, void* msg) { return sys_mbox_trypost(mbox, msg); }

u32_t sys_arch_mbox_fetch(sys_mbox_t* mbox, void** msg, u32_t timeout) {
    return fetch(mbox, msg, cmsisTimeOut(timeout));
}

u32_t sys_arch_mbox_tryfetch(sys_mbox_t* mbox, void** msg) { return fetch(mbox, msg, 0); }

int sys_mbox_valid(sys_mbox_t* mbox) { return mbox != nullptr && *mbox != nullptr; }

void sys_mbox_set_invalid(sys_mbox_t* mbox) {
    if (mbox != nullptr) *mbox = nullptr;
}

// ---- semaphores ----

err_t sys_sem_new(sys_sem_t* sem, u8_t count) {
    return takeSlot(g_MySema, sem, [count](void* def, const char* name) -> void* {
        // Created full with the headroom, then the headroom is taken back: the
        // count is `count`, the maximum 255 above it.
        osSemaphoreId s = osSemaphoreCreate(static_cast<osSemaphoreDef_t*>(def), count + kSemaphoreHeadroom);
        if (s == nullptr) return nullptr;
        for (int32_t i = 0; i < kSemaphoreHeadroom; ++i) osSemaphoreWait(s, 0);
        s->Name = name;
        return s;
    });
}

u32_t sys_arch_sem_wait(sys_sem_t* sem, u32_t timeout) {
    return osSemaphoreWait(semaphoreOf(sem), cmsisTimeOut(timeout)) >= 1 ? 0 : SYS_ARCH_TIMEOUT;
}

void sys_sem_signal(sys_sem_t* sem) { osSemaphoreRelease(semaphoreOf(sem)); }

void sys_sem_free(sys_sem_t* sem) { releaseSlot(sem); }

int sys_sem_valid(sys_sem_t* sem) { return sem != nullptr && *sem != nullptr; }

void sys_sem_set_invalid(sys_sem_t* sem) {
    if (sem != nullptr) *sem = nullptr;
}

// ---- mutexes ----

err_t sys_mutex_new(sys_mutex_t* mutex) {
    return takeSlot(g_MyMutex, mutex, [](void* def, const char* name) -> void* {
        osMutexId m = osMutexCreate(static_cast<osMutexDef_t*>(def));
        if (m != nullptr) m->Name = name;
        return m;
    });
}

void sys_mutex_lock(sys_mutex_t* mutex) { osMutexWait(mutexOf(mutex), osWaitForever); }

void sys_mutex_unlock(sys_mutex_t* mutex) { osMutexRelease(mutexOf(mutex)); }

void sys_mutex_free(sys_mutex_t* mutex) { releaseSlot(mutex); }

int sys_mutex_valid(sys_mutex_t* mutex) { return mutex != nullptr && *mutex != nullptr; }

void sys_mutex_set_invalid(sys_mutex_t* mutex) {
    if (mutex != nullptr) *mutex = nullptr;
}

// ---- threads ----

sys_thread_t sys_thread_new(const char* name, lwip_thread_fn thread, void* arg, int stacksize, int prio) {
    if (stacksize > LWIP_THREAD_STACK) return nullptr;
    int i;
    {
        Locked locked;
        i = g_ThreadCnt;
        if (i < LWIP_MAX_TASK) {
            g_ThreadCnt = i + 1;
            G_MyThread[i] = {thread, arg, name};
        }
    }
    if (i >= LWIP_MAX_TASK) waitForEver();
    // The new thread stands at osPriorityIdle, behind "Idle", until its
    // priority is set: it cannot run before then.
    osThreadId t = osThreadCreate(osThread(LWIPthread), &G_MyThread[i]);
    if (t == nullptr) waitForEver();
    osThreadSetPriority(t, static_cast<osPriority>(static_cast<int16_t>(prio)));
    return &G_MyThread[i];
}

// ---- critical section ----

sys_prot_t sys_arch_protect(void) {
    osMutexWait(G_LWIPmutex, osWaitForever);
    return 0;
}

void sys_arch_unprotect(sys_prot_t pval) {
    (void)pval;
    osMutexRelease(G_LWIPmutex);
}

} // extern "C"
