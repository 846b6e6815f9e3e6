// Test process of the web engine: the kernel runs (the console lock is its
// mutex), then the tests. Each test is a process of its own under ctest.
#include "Velkor.h"

#include <gtest/gtest.h>

extern "C" void IdleTask(void) {
    for (;;) TIMtick();
}

extern "C" void TIMcallBack(void) {}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    OSstart();
    G_OSisrTbl[0] = TIMtick;
    OSintCtrl(1);
    return RUN_ALL_TESTS();
}
