// Host side of the scenario harness: every scenario becomes a GoogleTest test,
// and the process that runs it starts the kernel once.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"
#include "VelkorHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

void kt::tick() { OShostRaise(OS_HOST_EXC_SYSTICK); }
void kt::irq(int n) { OShostRaise(OS_HOST_EXC_IRQ(n)); }
void kt::irqPriority(int n, int priority) { OShostSetPriority(OS_HOST_EXC_IRQ(n), priority); }

void kt::fail(const char* file, int line, const char* expr, long long actual, long long expected) {
    ADD_FAILURE_AT(file, line) << expr << ": got " << actual << ", expected " << expected;
}

void kt::failText(const char* file, int line, const char* what) { ADD_FAILURE_AT(file, line) << what; }

namespace {

// A beforeStart scenario runs with the kernel not started; otherwise the kernel is started,
// TIMtick is put in slot 0 (device interrupt n uses slot n + 1), OSintCtrl(1) is called, and only
// then the scenario body runs.
void startKernelAndRun(const kt::Scenario* s) {
    if (s->beforeStart) {
        s->fn();
        return;
    }
    OSstart();
    G_OSisrTbl[0] = TIMtick;
    OSintCtrl(1);
    s->fn();
}

// The halt line of a scenario as a death test's pattern: its text taken
// literally.
std::string haltPattern(const char* reason) {
    std::string pattern = "Velkor: system halted: ";
    for (const char* c = reason; *c; ++c) {
        // Regex metacharacters are escaped so the halt reason matches literally, e.g. "post queue
        // full (32 pending)" becomes "post queue full \(32 pending\)".
        if (std::strchr("\\^$.|?*+()[]{}", *c)) pattern += '\\';
        pattern += *c;
    }
    return pattern;
}

class ScenarioTest : public testing::Test {
public:
    explicit ScenarioTest(const kt::Scenario* s) : scenario_(s) {}
    void TestBody() override {
        // Three outcomes: a halt must exit with the halt status and print the halt line; another
        // nonzero code must exit with that code after the checker's message; zero runs the
        // scenario in this process.
        if (scenario_->expectExit == OS_HOST_HALT_STATUS) {
            EXPECT_EXIT(startKernelAndRun(scenario_), testing::ExitedWithCode(OS_HOST_HALT_STATUS),
                        haltPattern(scenario_->expectText));
        } else if (scenario_->expectExit != 0) {
            EXPECT_EXIT(startKernelAndRun(scenario_), testing::ExitedWithCode(scenario_->expectExit),
                        "kernel invariant broken");
        } else {
            startKernelAndRun(scenario_);
        }
    }

private:
    const kt::Scenario* scenario_;
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The threadsafe style runs each death test in a fresh re-executed process, so that child
    // starts its own kernel.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each scenario becomes the test Kernel.<name>, registered in registry order; the factory
    // captures the scenario pointer.
    for (const kt::Scenario* s = kt::scenarios(); s; s = s->next) {
        testing::RegisterTest("Kernel", s->name, nullptr, nullptr, __FILE__, __LINE__,
                              [s]() -> testing::Test* { return new ScenarioTest(s); });
    }
    return RUN_ALL_TESTS();
}
