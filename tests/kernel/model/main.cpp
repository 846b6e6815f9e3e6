// The model check's command line, one program per option set:
//   run FIRST COUNT [LENGTH]   the kept regressions, then COUNT sequences from
//                              seed FIRST; every failure is shrunk and printed
//   replay SEED [LENGTH]       one sequence with its trace
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Velkor.h"
#include "VelkorHost.h"
#include "driver.h"
#include "harness.h"
#include "ktest.h"
#include "regressions.h"

// The ktest hooks drive the host port: a tick raises the SysTick exception, irq(n) raises
// interrupt n, and irqPriority sets that interrupt's priority.
void kt::tick() { OShostRaise(OS_HOST_EXC_SYSTICK); }
void kt::irq(int n) { OShostRaise(OS_HOST_EXC_IRQ(n)); }
void kt::irqPriority(int n, int priority) { OShostSetPriority(OS_HOST_EXC_IRQ(n), priority); }
// A failed check is only printed to stderr; this function neither stops the run nor counts the
// failure.
void kt::fail(const char* file, int line, const char* expr, long long actual, long long expected) {
    std::fprintf(stderr, "%s:%d: %s: got %lld, expected %lld\n", file, line, expr, actual, expected);
}
void kt::failText(const char* file, int line, const char* what) { std::fprintf(stderr, "%s:%d: %s\n", file, line, what); }

namespace {

constexpr int kDefaultLength = 60;

// Shrinks the failing sequence, replays the short one verbosely so its trace and first difference
// appear, then prints it as a scenario to keep; returns 1 so the caller can add it to its failure
// count.
int fail(const model::Sequence& s) {
    std::fprintf(stderr, "seed %u fails; shrinking %zu actions...\n", s.seed, s.actions.size());
    const model::Sequence small = model::shrink(s);
    model::runChild(small, true);
    std::fprintf(stderr, "as a regression (tests/kernel/model/regressions.h):\n%s", model::asScenario(small).c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "run") == 0) {
        // Base 0 lets a seed be given in decimal, hex (0x) or octal (leading 0); unparsable text
        // reads as 0.
        const uint32_t first = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
        const unsigned long count = std::strtoul(argv[3], nullptr, 0);
        const int length = argc > 4 ? std::atoi(argv[4]) : kDefaultLength;
        unsigned long failed = 0;
        // The kept regressions run before any generated sequence, and their failures are shrunk
        // and counted the same way.
        for (const model::Sequence& s : model::kRegressions)
            if (!model::runChild(s, false)) failed += fail(s);
        for (unsigned long i = 0; i < count; ++i) {
            // Seeds are consecutive from FIRST and wrap through the 32-bit cast.
            const model::Sequence s = model::generate(first + static_cast<uint32_t>(i), length);
            if (!model::runChild(s, false)) failed += fail(s);
        }
        // OS_ALLOC is printed as the number of the option set this program was built with.
        std::printf("option set %d: %zu regressions and %lu sequences of %d actions from seed %u: %lu differ\n", OS_ALLOC,
                    model::kRegressions.size(), count, length, first, failed);
        return failed == 0 ? 0 : 1;
    }
    if (argc >= 3 && std::strcmp(argv[1], "replay") == 0) {
        const model::Sequence s = model::generate(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)),
                                                  argc > 3 ? std::atoi(argv[3]) : kDefaultLength);
        return model::runChild(s, true) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s run FIRST COUNT [LENGTH] | replay SEED [LENGTH]\n", argv[0]);
    // Exit status 2 marks bad usage, apart from 1, which means kernel and model differed.
    return 2;
}
