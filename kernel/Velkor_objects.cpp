// Named semaphores, mutexes and mailboxes, and mailbox transfer.
//
// SEM__open and MBX__open return the object of that name, or create it; they
// hold the kernel mutex for the whole search and creation. Objects without a
// name carry the constant G_OSnoName and are never found. MBXput and MBXget
// work from tasks through the engine and from interrupt handlers without
// waiting: an interrupt's put is posted, an interrupt's get reads the ring
// itself and posts a refill when fewer than 3 slots are free after the read
// or a writer waits.

#include "Velkor_internal.h"

#include <atomic>
#include <cstring>

#if OS_NAMED_OBJECTS
extern "C" {
SemaDesc* g_SemaList;
SemaDesc* g_MutexList;
MboxDesc* g_MboxList;
#if OS_ALLOC == OS_ALLOC_POOLS
SemaDesc g_SemaPool[OS_POOL_SEMAS];
int32_t g_SemaIdxPool;
MboxDesc g_MboxPool[OS_POOL_MBOXES];
int32_t g_MboxIdxPool;
intptr_t g_MboxBufPool[OS_POOL_MBOX_WORDS];
int32_t g_MboxBufIdxPool;
#endif
}

namespace {

inline bool nameMatches(const char* entry, const char* name) {
    return entry != G_OSnoName && std::strcmp(name, entry) == 0;
}

template <typename T>
T* takeFromPool(T* pool, int32_t& handedOut, int32_t capacity, OShaltReason reason) {
    const int32_t index = handedOut;
    handedOut = index + 1;
    if (handedOut > capacity) OSfatal(reason, nullptr);
    return &pool[index];
}

SemaDesc* newSema() {
#if OS_ALLOC == OS_ALLOC_HEAP
    auto* s = static_cast<SemaDesc*>(OS_alloc(sizeof(SemaDesc)));
    std::memset(s, 0, sizeof *s);
    return s;
#else
    return takeFromPool(g_SemaPool, g_SemaIdxPool, OS_POOL_SEMAS, OS_HALT_SEMA_POOL);
#endif
}

MboxDesc* newMbox(int32_t size) {
    MboxDesc* m;
    intptr_t* ring;
#if OS_ALLOC == OS_ALLOC_HEAP
    m = static_cast<MboxDesc*>(OS_alloc(sizeof(MboxDesc)));
    std::memset(m, 0, sizeof *m);
    ring = static_cast<intptr_t*>(OS_alloc(static_cast<int32_t>(sizeof(intptr_t)) * (size + 1)));
#else
    m = takeFromPool(g_MboxPool, g_MboxIdxPool, OS_POOL_MBOXES, OS_HALT_MBOX_POOL);
    g_MboxBufIdxPool -= size + 1;  // rings are taken from the top down
    if (g_MboxBufIdxPool < 0) OSfatal(OS_HALT_RING_POOL, nullptr);
    ring = &g_MboxBufPool[g_MboxBufIdxPool];
#endif
    m->MbxBuf = ring;  // the ring's content is not cleared
    return m;
}

} // namespace

extern "C" SemaDesc* SEM__open(const char* name, int32_t type) {
    if (!os::creationAllowed()) return nullptr;
    os::KernelLock lock;
    const bool mutex = (type & 1) != 0;
    SemaDesc*& list = mutex ? g_MutexList : g_SemaList;
    if (name) {
        for (SemaDesc* s = list; s; s = s->ObjNext)
            if (nameMatches(s->Name, name)) return s;
    }
    SemaDesc* s = newSema();
    s->Value = mutex ? 1 : 0;
    s->ObjNext = list;
    list = s;
    s->Name = os::keepName(name);
    return s;
}

extern "C" MboxDesc* MBX__open(const char* name, int32_t size, int32_t /*unused*/) {
    // A ring without room would count as full and empty at once and never
    // pass a message, one past OS_MBOX_SIZE_MAX would overflow its byte
    // count: refused, even where the name exists.
    if (!os::creationAllowed() || size < 1 || size > OS_MBOX_SIZE_MAX) return nullptr;
    os::KernelLock lock;
    if (name) {
        for (MboxDesc* m = g_MboxList; m; m = m->ObjNext)
            if (nameMatches(m->Name, name)) return m;  // the size is not compared
    }
    MboxDesc* m = newMbox(size);
    m->MbxSize = size;
    m->MbxRd = 0;
    m->MbxWr = size;
    m->Sema.Name = G_OSnoName;
    m->ObjNext = g_MboxList;
    g_MboxList = m;
    m->Name = os::keepName(name);
    return m;
}
#endif

extern "C" int32_t MBXput(MboxDesc* mbx, intptr_t msg, int32_t tout) {
    if (os::inInterrupt()) return Velkor(RQ_MBX_PUT, mbx, msg);
    // The caller's MbxMsg is written before the engine's entry checks the
    // rest: here only that a task calls (a request without an object).
    os::checkCall(0, nullptr);
    G_OStaskNow->MbxMsg = msg;
    return Velkor(RQ_MBX_PUT, mbx, tout);
}

extern "C" int32_t MBXget(MboxDesc* mbx, intptr_t* msg, int32_t tout) {
    if (msg == nullptr) os::checkCall(RQ_MBX_GET, nullptr);  // nowhere to store it: before one is taken
    if (!os::inInterrupt()) {
        const int32_t r = Velkor(RQ_MBX_GET, mbx, tout);
        if (r == 0) *msg = G_OStaskNow->MbxMsg;
        return r;
    }
    os::checkCall(RQ_MBX_GET, mbx);  // the engine's entry does not see this get
    // Interrupt side: only the engine moves MbxWr, and it stores a slot before
    // moving past it, so this read is safe against writers. A better handler's
    // get on the same mailbox would take the same slot between the read of
    // MbxRd and its store: that much is masked.
    const os::IntState masking = os::intMask();
    int32_t i = mbx->MbxRd - 1;
    if (i < 0) i = mbx->MbxSize;
    const int32_t wr = mbx->MbxWr;
    std::atomic_signal_fence(std::memory_order_acquire);
    const bool empty = i == wr;
    if (!empty) {
        *msg = mbx->MbxBuf[i];
        OS_PROBE(OS_PROBE_ISR_GET);
        mbx->MbxRd = i;
    }
    os::intRestore(masking);
    if (empty) return 1;
    int32_t free = wr - i;
    if (free < 0) free += mbx->MbxSize + 1;
    // One refill for every slot freed while writers wait, so none is left
    // waiting on a ring with room; near full, also for a writer that the
    // engine is about to list.
    if (free < 3 || mbx->Sema.Waiters) MBXrefill(mbx);
    return 0;
}
