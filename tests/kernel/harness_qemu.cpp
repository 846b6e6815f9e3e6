// Cortex-M3 side of the scenario harness: a test image holds every scenario
// of its option set and runs the one named at the end of its semihosting
// command line, under QEMU, on the real port with real exceptions.
//
//   IMAGE --list       prints "ktest <name> <expected exit code> <halt reason>"
//                      per scenario (the reason empty unless it halts); for
//                      a fault then a tab, what its fault line holds, and a
//                      tab and the one machine it runs on, if it has one
//   IMAGE <scenario>   starts the kernel as the host harness does and runs it
//
// Exit codes: 0 every check held, 1 a check failed (or a halt scenario came
// back), 86 the system halted (OShalt of the test port; a fault is such a
// halt, its registers on the line after the halt line), 2 no such scenario.
// Ticks and interrupts are pended through the SCB and the NVIC
// and taken before the next instruction where their priority allows.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"

#include <armv7m/core.h>
#include <armv7m/semihost.h>

#include <stdint.h>

namespace {

constexpr int kExitPassed = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUnknown = 2;

int g_failures;
const kt::Scenario* g_current;

// One line of output assembled in a buffer, written in one semihosting call.
class Line {
public:
    Line& operator<<(const char* s) {
        while (*s && len_ + 2 < sizeof buf_) buf_[len_++] = *s++;
        return *this;
    }
    Line& operator<<(long long v) {
        char digits[24];
        int n = 0;
        unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) digits[n++] = '-';
        while (n && len_ + 2 < sizeof buf_) buf_[len_++] = digits[--n];
        return *this;
    }
    ~Line() {
        buf_[len_++] = '\n';
        buf_[len_] = '\0';
        semihost::write0(buf_);
    }

private:
    char buf_[200];
    unsigned len_ = 0;
};

const char* baseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/') base = p + 1;
    return base;
}

void noteFailure() {
    ++g_failures;
    // A halt scenario would cover the failure with its exit code 86.
    if (g_current && g_current->expectExit != kExitPassed) semihost::exit(kExitFailed);
}

// The argument: the last word of the command line. QEMU joins the image path
// and the arguments with spaces, and the path may hold spaces itself; the path
// is absolute (tools/qemu-run), so a last word with a '/' is the path's end
// and no argument came.
const char* argument(char* line) {
    char* end = line;
    while (*end) ++end;
    while (end > line && end[-1] == ' ') *--end = '\0';
    char* word = end;
    while (word > line && word[-1] != ' ') --word;
    for (const char* c = word; c < end; ++c)
        if (*c == '/') return nullptr;
    return word == end ? nullptr : word;
}

} // namespace

void kt::tick() { armv7m::pendSysTick(); }

void kt::irq(int n) {
    armv7m::enableIrq(n);
    armv7m::pendIrq(n);
}

void kt::irqPriority(int n, int priority) { armv7m::setIrqPriority(n, static_cast<uint8_t>(priority)); }

void kt::fail(const char* file, int line, const char* expr, long long actual, long long expected) {
    Line() << "FAIL " << baseName(file) << ":" << static_cast<long long>(line) << ": " << expr << ": got " << actual
           << ", expected " << expected;
    noteFailure();
}

void kt::failText(const char* file, int line, const char* what) {
    Line() << "FAIL " << baseName(file) << ":" << static_cast<long long>(line) << ": " << what;
    noteFailure();
}

int main() {
    static char line[256];
    semihost::commandLine(line, sizeof line);
    const char* arg = argument(line);
    const bool list = arg && kt::textEq(arg, "--list");

    if (list) {
        for (const kt::Scenario* s = kt::scenarios(); s; s = s->next)
            Line() << "ktest " << s->name << " " << static_cast<long long>(s->expectExit) << " "
                   << (s->expectText ? s->expectText : "") << (s->expectFault ? "\t" : "")
                   << (s->expectFault ? s->expectFault : "") << (s->machine ? "\t" : "")
                   << (s->machine ? s->machine : "");
        semihost::exit(kExitPassed);
    }
    for (const kt::Scenario* s = kt::scenarios(); s && arg; s = s->next)
        if (kt::textEq(s->name, arg)) g_current = s;
    if (g_current == nullptr) {
        Line() << "no scenario " << (arg ? arg : "(none given)") << "; --list shows them";
        semihost::exit(kExitUnknown);
    }

    if (g_current->beforeStart) {
        g_current->fn();
    } else {
        OSstart();
        G_OSisrTbl[0] = TIMtick;
        OSintCtrl(1);
        g_current->fn();
    }

    if (g_current->expectExit != kExitPassed) {
        Line() << "FAIL " << g_current->name << ": came back, a halt or a checker stop was expected";
        semihost::exit(kExitFailed);
    }
    if (g_failures) {
        Line() << "FAILED " << g_current->name << ": " << static_cast<long long>(g_failures) << " failed check(s)";
        semihost::exit(kExitFailed);
    }
    Line() << "PASSED " << g_current->name;
    semihost::exit(kExitPassed);
}
