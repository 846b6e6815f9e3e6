// lwIP's OS layer, native flavour: mailboxes, semaphores, mutexes, threads
// and the critical section over the kernel's own services. See sys_arch.h for
// the contract.
//
// The parking tables are shared by every thread and scanned with interrupts
// masked, which is short (16 entries) and needs no kernel object of its own.
// Objects are emptied or given their new count when they are handed out
// again, not when they are released, so a release is a single table store.

#include "lwip/sys.h"

#include "Velkor.h"
#include "cmsis_ticks.h"
#include "mbox_isr.h"

#include <stdint.h>

static_assert(OS_TICK_PERIOD_US % 1000 == 0, "sys_now counts whole milliseconds per tick");

namespace {

constexpr int kSlots = LWIP_PARK_SLOTS;
constexpr int32_t kMutexType = 1;
constexpr int32_t kSemaphoreType = 0;
constexpr int32_t kForever = -1;

struct MbxParkEntry {
    MboxDesc* mailbox;  // NULL = free entry
    int32_t size;       // messages it holds
};

struct FctArgSlot {
    lwip_thread_fn function;  // NULL = free entry
    void* argument;
};

MbxParkEntry g_MbxParking[kSlots];
SemaDesc* g_SemParking[kSlots];
SemaDesc* g_MtxParking[kSlots];
FctArgSlot g_TaskFctArg[kSlots];
SemaDesc* g_LWIPmutex;

// Interrupts masked for the lifetime of the object.
class Masked {
public:
    Masked() : was_(OSintCtrl(0)) {}
    ~Masked() { OSintCtrl(was_); }
    Masked(const Masked&) = delete;
    Masked& operator=(const Masked&) = delete;

private:
    int32_t was_;
};

// Takes the first non-NULL entry that accepts, leaving the entry free.
template <typename T, typename Accept>
T* unpark(T* (&table)[kSlots], Accept accept) {
    Masked m;
    for (T*& entry : table) {
        if (entry != nullptr && accept(entry)) {
            T* object = entry;
            entry = nullptr;
            return object;
        }
    }
    return nullptr;
}

// Stores the object in the first free entry; a full table halts.
template <typename T>
void park(T* (&table)[kSlots], T* object) {
    Masked m;
    for (T*& entry : table) {
        if (entry == nullptr) {
            entry = object;
            return;
        }
    }
    OShalt();
}

// lwIP's time-out 0 waits for ever; otherwise milliseconds to the nearest
// tick by the CMSIS-RTOS layer's rule, which never wraps to a single try.
int32_t ticksOf(u32_t ms) { return ms == 0 ? kForever : cmsis::msToTicks(ms, OS_TICK_PERIOD_US); }

// Milliseconds since the tick count `start`, never SYS_ARCH_TIMEOUT itself.
u32_t msSince(int32_t start) {
    const uint32_t ticks = static_cast<uint32_t>(G_OStimCnt) - static_cast<uint32_t>(start);
    const uint64_t ms = static_cast<uint64_t>(ticks) * (OS_TICK_PERIOD_US / 1000);
    return ms >= SYS_ARCH_TIMEOUT ? SYS_ARCH_TIMEOUT - 1 : static_cast<u32_t>(ms);
}

void TaskTrampoline() {
    const auto* e = static_cast<const FctArgSlot*>(G_OStaskNow->TaskArg);
    for (;;) {
        e->function(e->argument);
        TSKsleep(kForever);  // parked; a resume runs the function again from the start
    }
}

} // namespace

extern "C" {

void sys_init(void) {
    for (MbxParkEntry& e : g_MbxParking) e.mailbox = nullptr;
    for (SemaDesc*& e : g_SemParking) e = nullptr;
    for (SemaDesc*& e : g_MtxParking) e = nullptr;
    for (FctArgSlot& e : g_TaskFctArg) e.function = nullptr;
    g_LWIPmutex = SEM__open("LWIP Park", kMutexType);
}

u32_t sys_now(void) {
    return static_cast<uint32_t>(G_OStimCnt) * (OS_TICK_PERIOD_US / 1000u);
}

// ---- mailboxes ----

err_t sys_mbox_new(sys_mbox_t* mbox, int size) {
    *mbox = nullptr;
    if (size < 1) return ERR_MEM;  // a ring without room would block every post for ever
    MboxDesc* m = nullptr;
    {
        Masked masked;
        for (MbxParkEntry& e : g_MbxParking) {
            if (e.mailbox != nullptr && e.size == size) {
                m = e.mailbox;
                e.mailbox = nullptr;
                break;
            }
        }
    }
    if (m != nullptr) {
        m->MbxRd = 0;  // empty: whatever a previous user left is dropped
        m->MbxWr = m->MbxSize;
    } else {
        m = MBX__open(nullptr, size);
    }
    *mbox = m;
    return m != nullptr ? ERR_OK : ERR_MEM;
}

void sys_mbox_free(sys_mbox_t* mbox) {
    MboxDesc* m = *mbox;
    if (m == nullptr) return;
    {
        Masked masked;
        MbxParkEntry* slot = nullptr;
        for (MbxParkEntry& e : g_MbxParking) {
            if (e.mailbox == nullptr) {
                slot = &e;
                break;
            }
        }
        if (slot == nullptr) OShalt();
        slot->mailbox = m;
        slot->size = m->MbxSize;
    }
    *mbox = nullptr;
}

void sys_mbox_post(sys_mbox_t* mbox, void* msg) {
    MBXput(*mbox, reinterpret_cast<intptr_t>(msg), kForever);
}

// From an interrupt handler the kernel only queues the put: it is accepted
// when it will be delivered (mbox_isr.h), else refused with ERR_MEM.
err_t sys_mbox_trypost(sys_mbox_t* mbox, void* msg) {
    const intptr_t message = reinterpret_cast<intptr_t>(msg);
    if (G_OSstate[0] != 0) return mboxisr::putFromInterrupt(*mbox, message) ? ERR_OK : ERR_MEM;
    return MBXput(*mbox, message, 0) == 0 ? ERR_OK : ERR_MEM;
}

err_t sys_mbox_trypost_fromisr(sys_mbox_t* mbox, void* msg) { return sys_mbox_trypost(mbox, msg); }

// lwIP passes a NULL message pointer when it only wants to drain the mailbox.
u32_t sys_arch_mbox_fetch(sys_mbox_t* mbox, void** msg, u32_t timeout) {
    const int32_t start = G_OStimCnt;
    intptr_t m = 0;
    if (MBXget(*mbox, &m, ticksOf(timeout)) != 0) {
        if (msg != nullptr) *msg = nullptr;
        return SYS_ARCH_TIMEOUT;
    }
    if (msg != nullptr) *msg = reinterpret_cast<void*>(m);
    return msSince(start);
}

u32_t sys_arch_mbox_tryfetch(sys_mbox_t* mbox, void** msg) {
    intptr_t m = 0;
    if (MBXget(*mbox, &m, 0) != 0) {
        if (msg != nullptr) *msg = nullptr;
        return SYS_ARCH_TIMEOUT;
    }
    if (msg != nullptr) *msg = reinterpret_cast<void*>(m);
    return 0;
}

int sys_mbox_valid(sys_mbox_t* mbox) { return mbox != nullptr && *mbox != nullptr; }

void sys_mbox_set_invalid(sys_mbox_t* mbox) {
    if (mbox != nullptr) *mbox = nullptr;
}

// ---- semaphores ----

err_t sys_sem_new(sys_sem_t* sem, u8_t count) {
    SemaDesc* s = unpark(g_SemParking, [](SemaDesc*) { return true; });
    if (s == nullptr) s = SEM__open(nullptr, kSemaphoreType);
    *sem = s;
    if (s == nullptr) return ERR_MEM;
    s->Value = count;  // whatever count a parked semaphore still had is replaced
    return ERR_OK;
}

u32_t sys_arch_sem_wait(sys_sem_t* sem, u32_t timeout) {
    const int32_t start = G_OStimCnt;
    if (SEMwait(*sem, ticksOf(timeout)) != 0) return SYS_ARCH_TIMEOUT;
    return msSince(start);
}

void sys_sem_signal(sys_sem_t* sem) { SEMpost(*sem); }

void sys_sem_free(sys_sem_t* sem) {
    if (*sem != nullptr) park(g_SemParking, *sem);
}

int sys_sem_valid(sys_sem_t* sem) { return sem != nullptr && *sem != nullptr; }

void sys_sem_set_invalid(sys_sem_t* sem) {
    if (sem != nullptr) *sem = nullptr;
}

// ---- mutexes ----

err_t sys_mutex_new(sys_mutex_t* mutex) {
    // A mutex released while still held (or waited on) is left parked: resetting
    // it would cut it out of its owner's chain of held mutexes.
    SemaDesc* m = unpark(g_MtxParking, [](SemaDesc* p) { return p->Owner == nullptr && p->Waiters == nullptr; });
    if (m != nullptr) m->Value = 1;
    else m = SEM__open(nullptr, kMutexType);
    *mutex = m;
    return m != nullptr ? ERR_OK : ERR_MEM;
}

void sys_mutex_lock(sys_mutex_t* mutex) { MTXlock(*mutex, kForever); }

void sys_mutex_unlock(sys_mutex_t* mutex) { MTXunlock(*mutex); }

void sys_mutex_free(sys_mutex_t* mutex) {
    if (*mutex != nullptr) park(g_MtxParking, *mutex);
}

int sys_mutex_valid(sys_mutex_t* mutex) { return mutex != nullptr && *mutex != nullptr; }

void sys_mutex_set_invalid(sys_mutex_t* mutex) {
    if (mutex != nullptr) *mutex = nullptr;
}

// ---- threads ----

sys_thread_t sys_thread_new(const char* name, lwip_thread_fn thread, void* arg, int stacksize, int prio) {
    if (thread == nullptr) return nullptr;  // an entry without a function would count as free
    FctArgSlot* slot = nullptr;
    {
        Masked masked;
        for (FctArgSlot& e : g_TaskFctArg) {
            if (e.function == nullptr) {
                slot = &e;
                break;
            }
        }
        if (slot == nullptr) OShalt();
        slot->function = thread;  // taken: thread entries are never released
        slot->argument = arg;
    }
    TaskDesc* t = TSKcreate(name, prio, stacksize, TaskTrampoline, 0);
    if (t == nullptr) OShalt();
    t->TaskArg = slot;
    TSKresume(t);  // a better-priority thread runs before this returns
    return t;
}

// ---- critical section ----

sys_prot_t sys_arch_protect(void) {
    MTXlock(g_LWIPmutex, kForever);
    return 0;
}

void sys_arch_unprotect(sys_prot_t pval) {
    (void)pval;
    MTXunlock(g_LWIPmutex);
}

} // extern "C"
