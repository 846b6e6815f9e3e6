// The native flavour's own rules: released objects are parked and handed out
// again, the time waited is measured in ticks, full tables halt, and a thread
// whose function returns is parked until it is resumed.
#include "harness.h"

#include "VelkorHost.h"
#include "lwip/err.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>

namespace {
// Only the address of this int is used: it is the message pointer the tests post and compare.
int g_item;
}

TEST(NativeParking, ReleasedMailboxComesBackEmptyForTheSameSizeOnly) {
    lt::startLayer();
    sys_mbox_t first;
    ASSERT_EQ(sys_mbox_new(&first, 32), ERR_OK);
    // The descriptor's address is kept because the free itself clears the handle.
    MboxDesc* const parked = first;
    sys_mbox_post(&first, &g_item);
    sys_mbox_post(&first, &g_item);
    sys_mbox_free(&first);
    EXPECT_EQ(first, nullptr);

    sys_mbox_t other;
    ASSERT_EQ(sys_mbox_new(&other, 8), ERR_OK);
    // A request for 8 places does not take the parked descriptor of 32, and it gets exactly 8
    // places.
    EXPECT_NE(other, parked);
    EXPECT_EQ(other->MbxSize, 8);

    sys_mbox_t again;
    ASSERT_EQ(sys_mbox_new(&again, 32), ERR_OK);
    EXPECT_EQ(again, parked);
    // The two messages posted before the free are gone, so the reused mailbox starts empty.
    EXPECT_EQ(sys_arch_mbox_tryfetch(&again, nullptr), SYS_ARCH_TIMEOUT);
    // It still holds 32: the 33rd try is refused with ERR_MEM.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(sys_mbox_trypost(&again, &g_item), ERR_OK);
    EXPECT_EQ(sys_mbox_trypost(&again, &g_item), ERR_MEM);
}

TEST(NativeParking, MailboxWithoutRoomIsRefused) {
    lt::startLayer();
    // The handle starts non-null so that the refusal is seen to clear it.
    sys_mbox_t mbox = reinterpret_cast<sys_mbox_t>(&g_item);
    EXPECT_EQ(sys_mbox_new(&mbox, 0), ERR_MEM);
    EXPECT_EQ(mbox, nullptr);
    EXPECT_EQ(sys_mbox_new(&mbox, -4), ERR_MEM);
}

TEST(NativeParking, ParkedSemaphoreTakesTheNewCount) {
    lt::startLayer();
    sys_sem_t sem;
    // A count of 3 is left unused, to show that reuse does not carry it over.
    ASSERT_EQ(sys_sem_new(&sem, 3), ERR_OK);
    SemaDesc* const parked = sem;
    sys_sem_free(&sem);
    sys_sem_t again;
    ASSERT_EQ(sys_sem_new(&again, 1), ERR_OK);
    EXPECT_EQ(again, parked);
    // A 1 ms time-out is a single try, so the second wait shows the new count of 1 is spent rather
    // than waiting for a token.
    EXPECT_EQ(sys_arch_sem_wait(&again, 1), 0u);
    EXPECT_EQ(sys_arch_sem_wait(&again, 1), SYS_ARCH_TIMEOUT);
}

TEST(NativeParking, ReleasedMutexIsReusedFreeButAHeldOneStaysParked) {
    lt::startLayer();
    sys_mutex_t held;
    sys_mutex_t idle;
    ASSERT_EQ(sys_mutex_new(&held), ERR_OK);
    ASSERT_EQ(sys_mutex_new(&idle), ERR_OK);
    sys_mutex_lock(&held);
    sys_mutex_free(&held);  // wrongly, while locked
    sys_mutex_free(&idle);
    sys_mutex_t next;
    ASSERT_EQ(sys_mutex_new(&next), ERR_OK);
    EXPECT_EQ(next, idle);
    // A Value of 1 is what this test reads as free.
    EXPECT_EQ(next->Value, 1);
    sys_mutex_t fresh;
    ASSERT_EQ(sys_mutex_new(&fresh), ERR_OK);
    // The mutex freed while locked stays parked and out of use, so a new descriptor is made.
    EXPECT_NE(fresh, held);
    EXPECT_NE(fresh, idle);
}

// The time waited kept counting in ticks x 5 ms: ticks x 1000 / 200 in 32 bits
// wrapped after 4294967 ticks, about six hours.
struct LongWait {
    // The ticks the clock jumps while the test body waits.
    int32_t ticks;
    // The milliseconds the fetch must report.
    u32_t ms;
};
class NativeElapsed : public testing::TestWithParam<LongWait> {};

TEST_P(NativeElapsed, LongWaitsReportTheirMilliseconds) {
    lt::startLayer();
    // These are static because the capture-less lambda, passed as lwip_thread_fn, cannot reach
    // locals.
    static sys_mbox_t mbox;
    static int32_t jump;
    jump = GetParam().ticks;
    ASSERT_EQ(sys_mbox_new(&mbox, 32), ERR_OK);
    lt::spawn("clock", 1, [](void*) {
        // Interrupts are off around the read-modify-write, so a tick cannot come between them; the
        // previous state is restored afterwards.
        const int32_t was = OSintCtrl(0);
        // The addition is done unsigned, so a jump past the top wraps instead of overflowing a
        // signed int.
        G_OStimCnt = static_cast<int32_t>(static_cast<uint32_t>(G_OStimCnt) + static_cast<uint32_t>(jump));
        OSintCtrl(was);
        sys_mbox_post(&mbox, &g_item);
    });
    void* msg = nullptr;
    // A time-out of 0 waits for ever, and the result is ticks x 5. For example, 4294967 gives
    // 21474835. At 858993459 ticks, ticks x 5 is 0xFFFFFFFF, the timeout value, so the expected
    // result stops at 0xFFFFFFFE; 900000000 ticks stay at 0xFFFFFFFE as well.
    EXPECT_EQ(sys_arch_mbox_fetch(&mbox, &msg, 0), GetParam().ms);
    EXPECT_EQ(msg, &g_item);
}

std::string longWaitName(const testing::TestParamInfo<LongWait>& i) { return "ticks" + std::to_string(i.param.ticks); }

INSTANTIATE_TEST_SUITE_P(Ticks, NativeElapsed,
                         testing::Values(LongWait{4294967, 21474835u}, LongWait{5000000, 25000000u},
                                         LongWait{858993459, 0xFFFFFFFEu},  // never SYS_ARCH_TIMEOUT itself
                                         LongWait{900000000, 0xFFFFFFFEu}),
                         longWaitName);

TEST(NativeThreads, ReturningFunctionParksAndResumeRunsItAgain) {
    lt::startLayer();
    static int runs;
    sys_thread_t t = lt::spawn("once", 1, [](void*) { ++runs; });
    ASSERT_NE(t, nullptr);
    lt::sleepTicks(3);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(t->Blocked, &t->Priv);  // parked in its own sleep
    // After the resume, the function runs again from its start, so runs reaches 2.
    TSKresume(t);
    lt::sleepTicks(1);
    EXPECT_EQ(runs, 2);
}

TEST(NativeThreads, HandleIsTheNamedKernelTask) {
    lt::startLayer();
    sys_thread_t t = lt::spawn("named", 2, [](void*) {});
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->Name, "named");
    // In the native flavour levelToPrio passes level 2 through unchanged.
    EXPECT_EQ(t->Prio, 2);
    EXPECT_EQ(TSKgetID("named"), t);
}

// A full parking table, or a seventeenth lwIP thread, halts the system.
class NativeHalts : public testing::TestWithParam<int> {};

// The body runs in a child process, and only an exit with OS_HOST_HALT_STATUS and "system halted"
// on stderr passes. If the loop finishes, the child exits 0 and the test fails.
TEST_P(NativeHalts, SeventeenthEntryHalts) {
    const int what = GetParam();
    EXPECT_EXIT(
        {
            lt::startLayer();
            constexpr int kCount = LWIP_PARK_SLOTS + 1;
            if (what == 0) {
                sys_mbox_t m[kCount];
                // The frees park each mailbox, so the last free overflows the parking table.
                for (sys_mbox_t& x : m) sys_mbox_new(&x, 4);
                for (sys_mbox_t& x : m) sys_mbox_free(&x);
            } else if (what == 1) {
                sys_sem_t s[kCount];
                for (sys_sem_t& x : s) sys_sem_new(&x, 0);
                for (sys_sem_t& x : s) sys_sem_free(&x);
            } else {
                // The threads return at once and so park, one table entry each.
                for (int i = 0; i < kCount; ++i) lt::spawn("t", 3, [](void*) {});
            }
            fprintf(stderr, "no halt\n");
            exit(0);
        },
        testing::ExitedWithCode(OS_HOST_HALT_STATUS), "system halted");
}

// Only the parameters 0, 1 and 2 are instantiated, so the index stays within the array.
std::string haltName(const testing::TestParamInfo<int>& i) {
    const char* const names[] = {"Mailboxes", "Semaphores", "Threads"};
    return names[i.param];
}

INSTANTIATE_TEST_SUITE_P(Tables, NativeHalts, testing::Values(0, 1, 2), haltName);
