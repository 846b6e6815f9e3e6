// The lwIP tests' harness: kernel start, the ticking "Idle" task, helper
// threads, and the test program's main.
#include "harness.h"

#include "VelkorHost.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

namespace {
volatile bool g_idleTicks = true;
int32_t g_idleTickCount;  // counted here: tests may move G_OStimCnt themselves
} // namespace

void lt::startKernel() {
    OSstart();
#if OS_SET_PRIORITY
    TSKsetPrio(G_OStaskNow, 0);  // the static set starts "A&E" at level 3
#endif
    G_OSisrTbl[0] = TIMtick;
    OSintCtrl(1);
}

void lt::startLayer() {
    startKernel();
    sys_init();
}

void lt::idleTicks(bool on) { g_idleTicks = on; }

int lt::levelToPrio(int32_t level) { return kNative ? level : 3 - level; }

sys_thread_t lt::spawn(const char* name, int32_t level, lwip_thread_fn fn, void* arg) {
    return sys_thread_new(name, fn, arg, 2048, levelToPrio(level));
}

extern "C" void IdleTask(void) {
    for (;;) {
        if (!g_idleTicks) {
            OShostWaitForInterrupt();
            continue;
        }
        if (++g_idleTickCount > lt::kTickBudget) {
            fprintf(stderr, "lwIP test: no progress after %d ticks\n", static_cast<int>(lt::kTickBudget));
            fflush(stderr);
            _exit(lt::kHungStatus);
        }
        OShostRaise(OS_HOST_EXC_SYSTICK);
    }
}

extern "C" void TIMcallBack(void) {}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
