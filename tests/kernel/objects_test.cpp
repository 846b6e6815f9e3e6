// Named semaphores, mutexes and mailboxes, and their pools.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"

#if OS_NAMED_OBJECTS
KT_SCENARIO(OpenFindsByNameAndType) {
    SemaDesc* m1 = SEM__open("lock", 1);
    SemaDesc* m2 = SEM__open("lock", 3);  // only bit 0 counts
    SemaDesc* s = SEM__open("lock", 0);
    KT_EQ(m1, m2);
    KT_TRUE(s != m1);
    KT_EQ(m1->Value, 1);
    KT_EQ(s->Value, 0);
    KT_EQ(SEMwait(s, 0), 1);
    KT_EQ(MTXlock(m1, 0), 0);
    KT_EQ(g_MutexList, m1);
    KT_EQ(g_SemaList, s);
}

KT_SCENARIO(UnnamedObjectsAreNeverFound) {
    SemaDesc* a = SEM__open(nullptr, 0);
    SemaDesc* b = SEM__open(nullptr, 0);
    KT_TRUE(a != b);
    KT_EQ(a->Name, G_OSnoName);
    SemaDesc* dots = SEM__open("...", 0);
    KT_TRUE(dots != a && dots != b);
    MboxDesc* m = MBX__open(nullptr, 2);
    KT_EQ(m->Name, G_OSnoName);
    KT_EQ(m->Sema.Name, G_OSnoName);
    KT_TRUE(MBX__open("...", 2) != m);
}

// The constant itself as the name: the pools keep the pointer, so the object
// counts as unnamed; the heap copies the name, so it is found again.
KT_SCENARIO(NoNameConstantAsName) {
    SemaDesc* a = SEM__open(G_OSnoName, 1);
    SemaDesc* b = SEM__open(G_OSnoName, 1);
    KT_EQ(a == b, cfg::heapAlloc);
}

KT_SCENARIO(ReopeningAMailboxKeepsItsSize) {
    MboxDesc* m = MBX__open("box", 4);
    KT_EQ(m->MbxSize, 4);
    KT_EQ(m->MbxRd, 0);
    KT_EQ(m->MbxWr, 4);
    KT_EQ(MBX__open("box", 9), m);
    KT_EQ(m->MbxSize, 4);
    KT_EQ(g_MboxList, m);
}
#endif

#if OS_ALLOC == OS_ALLOC_POOLS
KT_SCENARIO(FourSemaphoresFitThePool) {
    static const char* const names[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) SEM__open(names[i], i & 1);
    KT_EQ(g_SemaIdxPool, 4);
    SEM__open("a", 0);  // found: takes nothing from the pool
    KT_EQ(g_SemaIdxPool, 4);
}

KT_HALT_SCENARIO(FifthSemaphoreHalts, "semaphore pool exhausted") {
    for (int i = 0; i < 5; ++i) SEM__open(nullptr, 0);
}

KT_HALT_SCENARIO(EighthMailboxHalts, "mailbox pool exhausted") {
    for (int i = 0; i < 8; ++i) MBX__open(nullptr, 1);
}

KT_SCENARIO(MailboxRingsComeFromTheTopOfTheBuffer) {
    KT_EQ(g_MboxBufIdxPool, 327);
    MboxDesc* m = MBX__open(nullptr, 32);
    KT_EQ(g_MboxBufIdxPool, 294);
    KT_EQ(m->MbxBuf, &g_MboxBufPool[294]);
    MBX__open(nullptr, 293);
    KT_EQ(g_MboxBufIdxPool, 0);
}

KT_HALT_SCENARIO(RingThatDoesNotFitHalts, "mailbox ring pool exhausted") {
    MBX__open(nullptr, 32);
    MBX__open(nullptr, 294);
}
#endif
