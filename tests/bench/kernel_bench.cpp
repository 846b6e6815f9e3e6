// Kernel benchmark image: instructions per kernel operation under QEMU with
// -icount shift=0, where virtual time is the instruction count and SysTick,
// clocked by the core clock, counts a fixed number of instructions per count
// (40 on mps2-an385). Each figure is the SysTick count of N repetitions minus
// that of the same loop without the operation; the image prints raw counts
// and a calibration (a loop of a known number of instructions), and
// tools/bench turns them into instructions per operation.
//
// Command line (semihosting, last word):
//   all     every benchmark; lines "calib <insns> <counts>" and
//           "bench <key> <reps> <counts> <overhead counts>"
//   trace   a few rounds of each operation, for an instruction trace (QEMU
//           -singlestep -d exec): the interrupt path runs from the pend
//           (bench_irq_pend) to the woken task (OScontext's last instruction,
//           bench_woken_ret); every other operation runs kTraceReps times
//           between two calls of bench_mark, in the order mutex, mailbox,
//           ping-pong, switch
//   windows the workloads of bench_windows.cpp instead, for the
//           masked-window table, traced the same way (a run of its own: the
//           pool set has room for no more tasks after the others)
//
// Tasks: the bench task at level 2 and its partners at level 1 (better) or 3.
// Outside the windows run nothing ticks: SysTick only counts, so no time-out
// or round-robin work falls into a measurement.
#include "bench_support.h"
#include "bench_windows.h"

#include <armv7m/core.h>
#include <armv7m/semihost.h>

#include <stdint.h>

namespace {

constexpr int32_t kReps = 10000;
constexpr int32_t kBenchLevel = 2;
constexpr int32_t kBetterLevel = 1;
constexpr int32_t kYieldLevel = 3;
constexpr int kIrq = 6;
constexpr uint32_t kCalibLoops = 1000000;  // two instructions each
constexpr int32_t kTraceReps = 4;

bool g_traceOnly;
bool g_windows;
SemaDesc g_done;

void print(const char* a, const char* key, int32_t reps, uint32_t counts, uint32_t overhead) {
    char line[96];
    unsigned n = 0;
    auto text = [&](const char* s) {
        while (*s && n + 2 < sizeof line) line[n++] = *s++;
    };
    auto number = [&](uint32_t v) {
        char d[12];
        int k = 0;
        do {
            d[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (k && n + 2 < sizeof line) line[n++] = d[--k];
    };
    text(a);
    text(" ");
    text(key);
    text(" ");
    number(static_cast<uint32_t>(reps));
    text(" ");
    number(counts);
    text(" ");
    number(overhead);
    line[n++] = '\n';
    line[n] = '\0';
    semihost::write0(line);
}

// Brackets the traced repetitions of one operation.
extern "C" __attribute__((noinline, noclone)) void bench_mark() { asm volatile("" ::: "memory"); }

inline uint32_t now() { return armv7m::sysTick().VAL; }
// SysTick counts down and wraps at 2^24.
inline uint32_t since(uint32_t start, uint32_t end) { return (start - end) & armv7m::systick::kMaxReload; }

void startCounter() {
    armv7m::SysTickRegs& st = armv7m::sysTick();
    st.LOAD = armv7m::systick::kMaxReload;
    st.VAL = 0;
    st.CTRL = armv7m::systick::kEnable | armv7m::systick::kClkSourceCpu;  // no interrupt
}

void calibrate() {
    uint32_t loops = kCalibLoops;
    const uint32_t t0 = now();
    asm volatile("1: subs %0, %0, #1\n\tbne 1b" : "+r"(loops)::"cc");
    const uint32_t t1 = now();
    print("calib", "loop", 1, since(t0, t1), 2 * kCalibLoops);
}

uint32_t emptyLoop() {
    const uint32_t t0 = now();
    for (int32_t i = 0; i < kReps; ++i) asm volatile("" ::: "memory");
    return since(t0, now());
}

// ---- (a) semaphore ping-pong: post wakes the better partner, which posts back ----
SemaDesc g_ping, g_pong;

void pingPartner() {
    for (;;) {
        SEMwait(&g_ping, -1);
        SEMpost(&g_pong);
    }
}

void benchPingPong(int32_t reps, uint32_t overhead) {
    bench::spawn("pong", kBetterLevel, pingPartner);
    bench_mark();
    const uint32_t t0 = now();
    for (int32_t i = 0; i < reps; ++i) {
        SEMpost(&g_ping);
        SEMwait(&g_pong, -1);
    }
    const uint32_t t1 = now();
    bench_mark();
    print("bench", "sem_pingpong", reps, since(t0, t1), overhead);
}

// ---- (b) uncontended mutex, (c) mailbox put and get without blocking ----
void benchMutex(int32_t reps, uint32_t overhead) {
    SemaDesc* m = bench::newMutex();
    bench_mark();
    const uint32_t t0 = now();
    for (int32_t i = 0; i < reps; ++i) {
        MTXlock(m, -1);
        MTXunlock(m);
    }
    const uint32_t t1 = now();
    bench_mark();
    print("bench", "mutex", reps, since(t0, t1), overhead);
}

void benchMailbox(int32_t reps, uint32_t overhead) {
    MboxDesc* mb = bench::newMailbox(4);
    intptr_t msg = 0;
    bench_mark();
    const uint32_t t0 = now();
    for (int32_t i = 0; i < reps; ++i) {
        MBXput(mb, i, 0);
        MBXget(mb, &msg, 0);
    }
    const uint32_t t1 = now();
    bench_mark();
    print("bench", "mailbox", reps, since(t0, t1), overhead);
}

// ---- (d) device interrupt whose handler posts a semaphore a better task waits on ----
extern "C" {
SemaDesc g_irqSem;
volatile uint32_t g_pendAt;
volatile uint32_t g_wokenAt;
}

// Reads SysTick, then pends the interrupt: the store at bench_irq_pend is
// where the count starts. Not inlined and not cloned: the label is unique.
__attribute__((noinline, noclone)) void pendAndMark() {
    asm volatile(
        "ldr r3, =0xE000E018\n\t"  // SysTick VAL
        "ldr r3, [r3]\n\t"
        "ldr r2, =g_pendAt\n\t"
        "str r3, [r2]\n\t"
        "ldr r1, =0xE000EF00\n\t"  // NVIC STIR
        "movs r0, %[irq]\n\t"
        ".global bench_irq_pend\n"
        "bench_irq_pend:\n\t"
        "str r0, [r1]\n\t"
        "dsb\n\t"
        "isb\n\t"
        "b 1f\n\t"
        ".ltorg\n"
        "1:\n\t" ::[irq] "i"(kIrq)
        : "r0", "r1", "r2", "r3", "memory", "cc");
}

// The woken task's loop, so that bench_woken_ret is exactly the return
// address of its SEMwait (Velkor(RQ_WAIT, &g_irqSem, -1)).
__attribute__((naked, noreturn)) void wokenTask() {
    asm volatile(
        "1:\n\t"
        "movs r0, #2\n\t"  // RQ_WAIT
        "ldr r1, =g_irqSem\n\t"
        "mov r2, #-1\n\t"
        "bl Velkor\n\t"
        ".global bench_woken_ret\n"
        "bench_woken_ret:\n\t"
        "ldr r3, =0xE000E018\n\t"
        "ldr r3, [r3]\n\t"
        "ldr r2, =g_wokenAt\n\t"
        "str r3, [r2]\n\t"
        "b 1b\n\t"
        ".ltorg\n\t");
}

void irqPost() { SEMpost(&g_irqSem); }

void benchInterrupt(int32_t reps) {
    static_assert(RQ_WAIT == 2, "wokenTask loads the request of SEMwait");
    bench::spawn("woken", kBetterLevel, wokenTask);
    G_OSisrTbl[kIrq + 1] = irqPost;
    armv7m::enableIrq(kIrq);
    uint32_t total = 0;
    for (int32_t i = 0; i < reps; ++i) {
        pendAndMark();
        total += since(g_pendAt, g_wokenAt);
    }
    // Between the two SysTick reads lie 4 instructions before the pend and 1
    // after the return (its address load). tools/bench does not report this
    // average (one count is 40 instructions, and the rounds keep one phase to
    // the counter); it stays because the benchmarks share one function once
    // inlined, and taking it out changes the code of the others.
    print("bench", "irq_to_return", reps, total, 0);
}

// ---- (e) switch between two ready tasks of one level, by TSKsetPrio to its own level ----
#if OS_SET_PRIORITY
constexpr int32_t kWarmUp = 8;
int32_t g_yieldReps;
volatile int32_t g_switches;
volatile bool g_yield;
uint32_t g_yieldStart, g_yieldEnd;
SemaDesc g_yieldDone, g_park;

// One count per run of a task between two switches; the task that reaches
// the end reports, then both park.
void yielder() {
    for (;;) {
        const int32_t n = g_switches + 1;
        g_switches = n;
        if (n == kWarmUp) {
            if (g_yield) bench_mark();
            g_yieldStart = now();
        }
        if (n == kWarmUp + g_yieldReps) {
            g_yieldEnd = now();
            if (g_yield) bench_mark();
            SEMpost(&g_yieldDone);
        }
        if (n >= kWarmUp + g_yieldReps) SEMwait(&g_park, -1);
        if (g_yield) TSKsetPrio(G_OStaskNow, kYieldLevel);
    }
}

uint32_t yieldRun(bool yield, int tasks) {
    g_switches = 0;
    g_yield = yield;
    for (int i = 0; i < tasks; ++i) bench::spawn("yield", kYieldLevel, yielder);
    SEMwait(&g_yieldDone, -1);  // the yielders run while the bench task waits
    return since(g_yieldStart, g_yieldEnd);
}

void benchYield(int32_t reps) {
    g_yieldReps = reps;
    const uint32_t overhead = yieldRun(false, 1);  // the same loop without the switch
    const uint32_t counts = yieldRun(true, 2);
    print("bench", "yield_switch", reps, counts, overhead);
}
#endif

void benchTask() {
    const int32_t reps = g_traceOnly ? kTraceReps : kReps;
    uint32_t overhead = 0;
    if (!g_traceOnly) {
        calibrate();
        overhead = emptyLoop();
        print("bench", "empty_loop", kReps, overhead, 0);
    }
    benchMutex(reps, overhead);
    benchMailbox(reps, overhead);
    benchPingPong(reps, overhead);
#if OS_SET_PRIORITY
    benchYield(reps);
#endif
    benchInterrupt(reps);
    semihost::exit(0);
}

bool lastWordIs(const char* line, const char* word) {
    const char* end = line;
    while (*end) ++end;
    const char* w = end;
    while (w > line && w[-1] != ' ') --w;
    while (*w && *word && *w == *word) ++w, ++word;
    return *w == '\0' && *word == '\0';
}

} // namespace

extern "C" void IdleTask(void) {
    for (;;) {
    }
}

extern "C" void TIMcallBack(void) {}

int main() {
    static char cmd[256];
    semihost::commandLine(cmd, sizeof cmd);
    g_traceOnly = lastWordIs(cmd, "trace");
    g_windows = lastWordIs(cmd, "windows");
    OSstart();
    G_OSisrTbl[0] = TIMtick;
    startCounter();
    OSintCtrl(1);
    bench::spawn("bench", kBenchLevel, g_windows ? bench::windowsTask : benchTask);
    SEMwait(&g_done, -1);  // "A&E" steps aside; the bench task ends the run
    return 0;
}
