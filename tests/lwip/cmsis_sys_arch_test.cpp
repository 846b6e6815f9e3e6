// The CMSIS-RTOS flavour's own rules: static slots named by their index,
// 64-message queues, semaphores with 255 signals of headroom, creation that
// passes over a definition that cannot be made again, and threads carried
// by one definition of LWIP_MAX_TASK instances.
#include "harness.h"

#include "cmsis_os.h"
#include "lwip/err.h"

#include <gtest/gtest.h>

extern ThreadInstDesc os_sngltrd_LWIPthread[];
extern "C" osMutexId G_LWIPmutex;

namespace {
int g_item;

MboxDesc* queueOf(sys_mbox_t m) { return static_cast<MboxDesc*>(m->Id); }
SemaDesc* semaOf(DefSlot* s) { return static_cast<SemaDesc*>(s->Id); }
} // namespace

TEST(CmsisSlots, QueuesHold64AndSlotZeroComesBackEmpty) {
    lt::startLayer();
    EXPECT_STREQ(G_LWIPmutex->Name, "G_LWIPmutex");
    sys_mbox_t first;
    sys_mbox_t second;
    ASSERT_EQ(sys_mbox_new(&first, 32), ERR_OK);
    ASSERT_EQ(sys_mbox_new(&second, 32), ERR_OK);
    EXPECT_STREQ(queueOf(first)->Name, "LWIP_0");
    EXPECT_STREQ(queueOf(first)->Sema.Name, "LWIPmsgQ1");  // the header keeps the definition's name
    EXPECT_STREQ(queueOf(second)->Name, "LWIP_1");
    for (int i = 0; i < 64; ++i) ASSERT_EQ(sys_mbox_trypost(&first, &g_item), ERR_OK) << i;
    EXPECT_EQ(sys_mbox_trypost(&first, &g_item), ERR_MEM);

    DefSlot* const slot0 = first;
    sys_mbox_free(&first);
    sys_mbox_t again;
    ASSERT_EQ(sys_mbox_new(&again, 8), ERR_OK);
    EXPECT_EQ(again, slot0);
    EXPECT_EQ(sys_arch_mbox_tryfetch(&again, nullptr), SYS_ARCH_TIMEOUT);
}

TEST(CmsisSlots, SemaphoreTakes255SignalsAboveItsCount) {
    lt::startLayer();
    sys_sem_t sem;
    ASSERT_EQ(sys_sem_new(&sem, 0), ERR_OK);
    EXPECT_STREQ(semaOf(sem)->Name, "LWIP_0");
    EXPECT_EQ(semaOf(sem)->Value, 0);
    for (int i = 0; i < 256; ++i) sys_sem_signal(&sem);
    EXPECT_EQ(semaOf(sem)->Value, 255);  // the 256th was refused
    for (int i = 0; i < 255; ++i) ASSERT_EQ(sys_arch_sem_wait(&sem, 1), 0u) << i;
    EXPECT_EQ(sys_arch_sem_wait(&sem, 1), SYS_ARCH_TIMEOUT);
}

TEST(CmsisSlots, AllSixteenInUseGiveErrMem) {
    lt::startLayer();
    sys_mbox_t m[LWIP_SLOTS];
    sys_sem_t s[LWIP_SLOTS];
    sys_mutex_t x[LWIP_SLOTS];
    for (int i = 0; i < LWIP_SLOTS; ++i) {
        ASSERT_EQ(sys_mbox_new(&m[i], 32), ERR_OK);
        ASSERT_EQ(sys_sem_new(&s[i], 1), ERR_OK);
        ASSERT_EQ(sys_mutex_new(&x[i]), ERR_OK);
    }
    EXPECT_STREQ(queueOf(m[15])->Name, "LWIP_15");
    sys_mbox_t mm;
    sys_sem_t ss;
    sys_mutex_t xx;
    EXPECT_EQ(sys_mbox_new(&mm, 32), ERR_MEM);
    EXPECT_EQ(sys_sem_new(&ss, 1), ERR_MEM);
    EXPECT_EQ(sys_mutex_new(&xx), ERR_MEM);
    EXPECT_EQ(mm, nullptr);
    sys_mutex_free(&x[7]);
    ASSERT_EQ(sys_mutex_new(&xx), ERR_OK);
    EXPECT_EQ(xx, x[7]);
    EXPECT_STREQ(semaOf(xx)->Name, "LWIP_7");
}

// A slot whose definition cannot be made again (a thread still waits on the
// object it held before) is passed over: the creation takes the next free
// slot, and fails only when no free slot can be created. The stuck slot stays
// free and is used again once its waiter has gone.
TEST(CmsisSlots, AStuckSlotIsPassedOverAndFailsOnlyWhenNoOtherIsFree) {
    lt::startLayer();
    static sys_mbox_t mbox;
    static sys_sem_t sem;
    ASSERT_EQ(sys_mbox_new(&mbox, 32), ERR_OK);
    ASSERT_EQ(sys_sem_new(&sem, 0), ERR_OK);
    osMessageQId const queue = queueOf(mbox);
    osSemaphoreId const semaphore = semaOf(sem);
    DefSlot* const mboxSlot = mbox;
    DefSlot* const semSlot = sem;
    lt::spawn("mbox waiter", 1, [](void*) { sys_arch_mbox_fetch(&mbox, nullptr, 0); });
    lt::spawn("sem waiter", 1, [](void*) { sys_arch_sem_wait(&sem, 0); });
    lt::sleepTicks(1);
    sys_mbox_free(&mbox);  // wrongly, while waited on
    sys_sem_free(&sem);

    sys_mbox_t m[LWIP_SLOTS];
    sys_sem_t s[LWIP_SLOTS];
    for (int i = 1; i < LWIP_SLOTS; ++i) {
        ASSERT_EQ(sys_mbox_new(&m[i], 32), ERR_OK) << i;
        ASSERT_EQ(sys_sem_new(&s[i], 0), ERR_OK) << i;
        EXPECT_EQ(m[i], mboxSlot + i);
        EXPECT_EQ(s[i], semSlot + i);
    }
    EXPECT_STREQ(queueOf(m[1])->Name, "LWIP_1");
    EXPECT_STREQ(semaOf(s[1])->Name, "LWIP_1");
    sys_mbox_t stuckMbox = mboxSlot;
    sys_sem_t stuckSem = semSlot;
    EXPECT_EQ(sys_mbox_new(&stuckMbox, 32), ERR_MEM);  // only the stuck slot is free
    EXPECT_EQ(sys_sem_new(&stuckSem, 0), ERR_MEM);
    EXPECT_EQ(stuckMbox, nullptr);
    EXPECT_EQ(stuckSem, nullptr);

    osMessagePut(queue, 0, 0);  // the waiters leave
    osSemaphoreRelease(semaphore);
    lt::sleepTicks(1);
    ASSERT_EQ(sys_mbox_new(&stuckMbox, 32), ERR_OK);
    ASSERT_EQ(sys_sem_new(&stuckSem, 0), ERR_OK);
    EXPECT_EQ(stuckMbox, mboxSlot);
    EXPECT_EQ(stuckSem, semSlot);
}

TEST(CmsisThreads, StackAboveTheDefinitionsIsRefused) {
    lt::startLayer();
    EXPECT_EQ(sys_thread_new("big", [](void*) {}, nullptr, 4096, osPriorityNormal), nullptr);
    EXPECT_NE(sys_thread_new("fits", [](void*) {}, nullptr, 2048, osPriorityNormal), nullptr);
}

TEST(CmsisThreads, PriorityIsACmsisPriorityAndTheNameComesWithTheFirstRun) {
    lt::startLayer();
    static int32_t levelSeen = -1;
    sys_thread_t t = sys_thread_new("worker", [](void*) { levelSeen = G_OStaskNow->Prio; }, nullptr, 2048,
                                    osPriorityAboveNormal);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "worker");
    const TaskDesc& task = os_sngltrd_LWIPthread[0].task;
    EXPECT_STREQ(task.Name, "LWIPthread");  // not yet run: the test body is better
    EXPECT_EQ(task.Prio, 2);
    lt::sleepTicks(1);
    EXPECT_EQ(levelSeen, 2);
    EXPECT_STREQ(task.Name, "worker");
}

TEST(CmsisThreads, ReturningFunctionIsTerminatedForGood) {
    lt::startLayer();
    static int runs;
    ASSERT_NE(lt::spawn("once", 1, [](void*) { ++runs; }), nullptr);
    lt::sleepTicks(2);
    EXPECT_EQ(runs, 1);
    TSKresume(&os_sngltrd_LWIPthread[0].task);
    lt::sleepTicks(2);
    EXPECT_EQ(runs, 1);
}

// The request beyond LWIP_MAX_TASK never returns, but only its caller stops.
TEST(CmsisThreads, RequestBeyondTheInstancesNeverReturns) {
    lt::startLayer();
    static volatile int made;
    static volatile bool returned;
    lt::spawn("creator", 1, [](void*) {
        for (int i = 0; i < LWIP_MAX_TASK; ++i) {
            if (lt::spawn("extra", 3, [](void*) {}) != nullptr) ++made;
        }
        returned = true;
    });
    const int32_t start = lt::now();
    lt::sleepTicks(10);
    EXPECT_EQ(lt::now() - start, 10);  // time still passes: "Idle" runs
    EXPECT_EQ(made, LWIP_MAX_TASK - 1);
    EXPECT_FALSE(returned);
}
