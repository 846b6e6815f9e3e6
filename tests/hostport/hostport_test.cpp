// The host port: simulated PRIMASK, pending exceptions, priorities, and the
// free-running ticker that preempts tasks which never call the kernel.
#include "Velkor.h"
#include "VelkorHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {
std::atomic<int> g_taken;
std::atomic<int> g_order;
int g_first, g_second;
void count() { ++g_taken; }
} // namespace

extern "C" void IdleTask(void) {
    for (;;) OShostWaitForInterrupt();
}
extern "C" void TIMcallBack(void) {}

TEST(HostPort, MaskedExceptionIsTakenWhenUnmasked) {
    OSstart();
    G_OSisrTbl[1] = count;
    OSintCtrl(1);
    const int32_t was = OSintCtrl(0);
    EXPECT_EQ(was, 1);
    EXPECT_EQ(OSintCtrl(0), 0);  // already masked: stays masked
    OShostRaise(OS_HOST_EXC_IRQ(0));
    EXPECT_EQ(g_taken, 0);
    EXPECT_EQ(OSisrInfo(), 0);
    OSintCtrl(was);
    EXPECT_EQ(g_taken, 1);
    EXPECT_EQ(OSisrInfo(), 1);
}

TEST(HostPort, LowerPriorityWaitsForTheHandlerToReturn) {
    OSstart();
    OShostSetPriority(OS_HOST_EXC_IRQ(0), 0x20);
    OShostSetPriority(OS_HOST_EXC_IRQ(1), 0x40);
    G_OSisrTbl[2] = [] { g_second = ++g_order; };
    G_OSisrTbl[1] = [] {
        OShostRaise(OS_HOST_EXC_IRQ(1));  // worse priority: pends until this returns
        g_first = ++g_order;
        EXPECT_EQ(OShostActiveException(), OS_HOST_EXC_IRQ(0));
    };
    OSintCtrl(1);
    OShostRaise(OS_HOST_EXC_IRQ(0));
    EXPECT_EQ(g_first, 1);
    EXPECT_EQ(g_second, 2);
    EXPECT_EQ(OShostActiveException(), 0);
}

TEST(HostPort, HaltExitsWithItsStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(OShalt(), testing::ExitedWithCode(OS_HOST_HALT_STATUS), "system halted");
}

namespace {
void say(const char* text) {
    const ssize_t n = write(STDERR_FILENO, text, std::strlen(text));
    (void)n;
}
} // namespace

// Every stop ends through OShostExit: its hooks run in order, then the process
// ends with the status; a stop inside a hook ends at once instead of running
// the hooks again; a thread that keeps stdout's lock (a task parked inside a
// C library call) does not hold the end up.
TEST(HostPort, ExitRunsItsHooksAndEndsWithItsStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            OShostAtExit([] { say("first hook\n"); });
            OShostAtExit([] { say("second hook\n"); });
            OShostExit(5);
        },
        testing::ExitedWithCode(5), "first hook\nsecond hook\n$");
    EXPECT_EXIT(
        {
            OShostAtExit([] {
                say("hook\n");
                OShalt();
            });
            OShostExit(5);
        },
        testing::ExitedWithCode(OS_HOST_HALT_STATUS), "^hook\nVelkor: system halted");
    EXPECT_EXIT(
        {
            std::thread([] {
                flockfile(stdout);
                for (;;) pause();
            }).detach();
            while (ftrylockfile(stdout) == 0) {
                funlockfile(stdout);
                sched_yield();
            }
            OShostAtExit([] { say("ended\n"); });
            OShostExit(3);
        },
        testing::ExitedWithCode(3), "ended");
}

// A busy task that never calls the kernel is preempted by the tick: the
// sleeping better task wakes on time although the busy one never yields.
TEST(HostPort, FreeRunningTickPreemptsBusyTask) {
    static std::atomic<long> spins;
    OSstart();
    G_OSisrTbl[0] = TIMtick;
    TSKcreate("busy", 2, 1024, [] {
        for (;;) ++spins;
    }, 1);
    OSintCtrl(1);
    OShostStartTicker(1000);
    const int32_t start = G_OStimCnt;
    EXPECT_EQ(TSKsleep(20), 1);
    EXPECT_GE(G_OStimCnt - start, 20);
    EXPECT_GT(spins.load(), 0);
    OShostStartTicker(0);
}

// The ticker holds the next tick while the engine has not yet taken an
// interrupt's posts: on the host a task switch can take longer than a
// fast-scaled tick period, and ticks raised regardless would fill the post
// queue until the system halts. A post is left in the queue by hand, as if
// the engine had not come to it yet; no tick is taken until it is gone, but
// for one that the ticker had already let go (it looked at the queue just
// before the post went in).
TEST(HostPort, TickWaitsForTheEngineToTakeThePosts) {
    OSstart();
    G_OSisrTbl[0] = TIMtick;
    OSintCtrl(1);
    OShostStartTicker(1000);
    EXPECT_EQ(TSKsleep(2), 1);  // the tick runs

    OSintCtrl(0);
    g_PostQueue[g_PostQueueWrt] = PostEntry{0, 0, nullptr};  // request 0: only an engine run
    g_PostQueueWrt = (g_PostQueueWrt + 1) % OS_POST_QUEUE;
    const int32_t held = G_OStimCnt;
    OSintCtrl(1);
    for (int i = 0; i < 100; ++i) OShostWaitForInterrupt();  // 20 periods and more
    EXPECT_LE(G_OStimCnt - held, 1);
    EXPECT_NE(g_PostQueueRd, g_PostQueueWrt);

    OSintCtrl(0);
    g_PostQueueRd = g_PostQueueWrt;
    OSintCtrl(1);
    EXPECT_EQ(TSKsleep(2), 1);
    EXPECT_GE(G_OStimCnt - held, 2);
    OShostStartTicker(0);
}

// A device model raises from its own thread, one raise outstanding at a time,
// while the processor keeps unmasking: the kick's signal then often lands
// while the processor is already choosing that very exception. Each raise
// runs its handler once; a second run would be, in an image, a tick counted
// twice and its clock ahead of the time.
TEST(HostPort, AsyncRaiseRunsItsHandlerOnce) {
    static std::atomic<int> raised, seen, twice;
    constexpr int kRaises = 20000;
    OSstart();
    G_OSisrTbl[0] = [] {
        const int r = raised.load();
        if (r == seen.load()) ++twice;
        seen = r;
    };
    std::atomic<bool> done{false};
    std::thread model([&] {
        sigset_t kick;
        sigemptyset(&kick);
        sigaddset(&kick, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &kick, nullptr);  // kicks go to the processor only, as from a model thread
        for (int i = 1; i <= kRaises && twice.load() == 0; ++i) {
            raised = i;
            OShostRaiseAsync(OS_HOST_EXC_SYSTICK);
            while (seen.load() < i) sched_yield();
        }
        done = true;
    });
    while (!done.load()) {
        OSintCtrl(0);
        OSintCtrl(1);
    }
    model.join();
    EXPECT_EQ(twice.load(), 0) << "a raise taken twice after " << seen.load() << " raises";
}
