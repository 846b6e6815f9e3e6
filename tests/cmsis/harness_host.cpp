// Host side of the CMSIS-RTOS scenarios. The process starts the kernel
// through osKernelStart, as the programs do; the main thread (the most
// urgent thread, like "TaskMain") installs TIMtick, enables interrupts and
// runs GoogleTest, whose every test is one scenario run in that thread. A
// kernel starts once per process, so each process runs one scenario
// (gtest_discover_tests runs every test in a process of its own).
//
// The scenario sources use only the kernel suite's scenario framework
// (ktest.h, harness.h), so that a Cortex-M3 image can run them too.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"
#include "VelkorHost.h"
#include "cmsis_os.h"

#include <gtest/gtest.h>

#include <cstdlib>

void kt::tick() { OShostRaise(OS_HOST_EXC_SYSTICK); }
void kt::irq(int n) { OShostRaise(OS_HOST_EXC_IRQ(n)); }
void kt::irqPriority(int n, int priority) { OShostSetPriority(OS_HOST_EXC_IRQ(n), priority); }

void kt::fail(const char* file, int line, const char* expr, long long actual, long long expected) {
    ADD_FAILURE_AT(file, line) << expr << ": got " << actual << " (0x" << std::hex << actual << "), expected "
                               << std::dec << expected << " (0x" << std::hex << expected << ")";
}

void kt::failText(const char* file, int line, const char* what) { ADD_FAILURE_AT(file, line) << what; }

namespace {

class ScenarioTest : public testing::Test {
public:
    explicit ScenarioTest(const kt::Scenario* s) : scenario_(s) {}
    void TestBody() override {
        static bool ran;
        ASSERT_FALSE(ran) << "a scenario needs a kernel of its own: run one test per process";
        ran = true;
        ASSERT_EQ(scenario_->expectExit, 0) << "halt scenarios are not run here";
        scenario_->fn();
    }

private:
    const kt::Scenario* scenario_;
};

void CMSIStestMain(void const* /*argument*/) {
    G_OSisrTbl[0] = TIMtick;
    OSintCtrl(1);
    std::exit(RUN_ALL_TESTS());
}

osThreadDef(CMSIStestMain, osPriorityRealtime, 1, 2048);

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (const kt::Scenario* s = kt::scenarios(); s; s = s->next) {
        testing::RegisterTest("Cmsis", s->name, nullptr, nullptr, __FILE__, __LINE__,
                              [s]() -> testing::Test* { return new ScenarioTest(s); });
    }
    osKernelStart(osThread(CMSIStestMain), nullptr);
}
