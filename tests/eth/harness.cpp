// Kernel start, the ticking "Idle" task and the test program's main. See harness.h.
#include "harness.h"

#include "VelkorHost.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

namespace {
int32_t g_idleTicks;
} // namespace

void eh::startKernel() {
    OSstart();
#if OS_SET_PRIORITY
    TSKsetPrio(G_OStaskNow, 0);  // the static set starts "A&E" below the best level
#endif
    G_OSisrTbl[0] = TIMtick;
    OSintCtrl(1);
}

bool eh::waitFor(const std::function<bool()>& cond, int32_t ticks) {
    for (int32_t i = 0; i < ticks; ++i) {
        if (cond()) return true;
        TSKsleep(1);
    }
    return cond();
}

extern "C" void IdleTask(void) {
    for (;;) {
        if (++g_idleTicks > eh::kTickBudget) {
            fprintf(stderr, "Ethernet test: no progress after %d ticks\n", static_cast<int>(eh::kTickBudget));
            fflush(stderr);
            _exit(eh::kHungStatus);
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
