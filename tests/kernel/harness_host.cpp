// Host side of the scenario harness: every scenario becomes a GoogleTest test,
// and the process that runs it starts the kernel once.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"
#include "VelkorHost.h"

#include <gtest/gtest.h>

void kt::tick() { OShostRaise(OS_HOST_EXC_SYSTICK); }
void kt::irq(int n) { OShostRaise(OS_HOST_EXC_IRQ(n)); }
void kt::irqPriority(int n, int priority) { OShostSetPriority(OS_HOST_EXC_IRQ(n), priority); }

void kt::fail(const char* file, int line, const char* expr, long long actual, long long expected) {
    ADD_FAILURE_AT(file, line) << expr << ": got " << actual << ", expected " << expected;
}

void kt::failText(const char* file, int line, const char* what) { ADD_FAILURE_AT(file, line) << what; }

namespace {

void startKernelAndRun(kt::ScenarioFn fn) {
    OSstart();
    G_OSisrTbl[0] = TIMtick;
    OSintCtrl(1);
    fn();
}

class ScenarioTest : public testing::Test {
public:
    explicit ScenarioTest(const kt::Scenario* s) : scenario_(s) {}
    void TestBody() override {
        if (scenario_->expectExit == OS_HOST_HALT_STATUS) {
            EXPECT_EXIT(startKernelAndRun(scenario_->fn), testing::ExitedWithCode(OS_HOST_HALT_STATUS), "system halted");
        } else if (scenario_->expectExit != 0) {
            EXPECT_EXIT(startKernelAndRun(scenario_->fn), testing::ExitedWithCode(scenario_->expectExit),
                        "kernel invariant broken");
        } else {
            startKernelAndRun(scenario_->fn);
        }
    }

private:
    const kt::Scenario* scenario_;
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const kt::Scenario* s = kt::scenarios(); s; s = s->next) {
        testing::RegisterTest("Kernel", s->name, nullptr, nullptr, __FILE__, __LINE__,
                              [s]() -> testing::Test* { return new ScenarioTest(s); });
    }
    return RUN_ALL_TESTS();
}
