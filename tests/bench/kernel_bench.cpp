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
//           -singlestep -d exec): the interrupt path (traced only) runs from the pend
//           (bench_irq_pend) to the woken task (OScontext's last instruction,
//           bench_woken_ret); every other operation runs kTraceReps times
//           between two calls of bench_mark, in the order mutex, mailbox,
//           ping-pong, switch
//   windows for the masked-window table, traced the same way: nested
//           interrupts, a nearly full post queue, suspension, starvation
//           protection (pools) and timer services (static), the last two
//           with the tick running (a run of its own: the pool set has room
//           for no more tasks after the others)
// In both, bench_workload names each workload as it starts.
//
// Tasks: the bench task at level 2 and its partners at level 1 (better) or 3.
// Outside the windows run nothing ticks: SysTick only counts, so no time-out
// or round-robin work falls into a measurement.
#include "bench_support.h"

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

// tools/bench reads the name from r0 at the call: what follows is that workload.
extern "C" __attribute__((noinline, noclone)) void bench_workload(const char* name) {
    asm volatile("" ::"r"(name) : "memory");
}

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
    bench_workload("semaphore ping-pong");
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
    bench_workload("mutex");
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
    bench_workload("mailbox");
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
}

// Pends the interrupt: the store at bench_irq_pend is where the count
// starts. Not inlined and not cloned: the label is unique.
__attribute__((noinline, noclone)) void pendAndMark() {
    asm volatile(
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
        : "r0", "r1", "memory", "cc");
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
        "b 1b\n\t"
        ".ltorg\n\t");
}

void irqPost() { SEMpost(&g_irqSem); }

void benchInterrupt(int32_t reps) {
    static_assert(RQ_WAIT == 2, "wokenTask loads the request of SEMwait");
    bench::spawn("woken", kBetterLevel, wokenTask);
    G_OSisrTbl[kIrq + 1] = irqPost;
    armv7m::enableIrq(kIrq);
    bench_workload("interrupt wakes a task");
    for (int32_t i = 0; i < reps; ++i) pendAndMark();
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
    bench_workload("switch by yield");
    g_yieldReps = reps;
    const uint32_t overhead = yieldRun(false, 1);  // the same loop without the switch
    const uint32_t counts = yieldRun(true, 2);
    print("bench", "yield_switch", reps, counts, overhead);
}
#endif

// ---- masked windows: workloads that only the instruction trace runs ----
// What they post and wait for is what matters, not their speed: the trace
// shows how long each runs with interrupts masked.
SemaDesc g_sink;  // posted, never waited on
constexpr int kOuterIrq = 7;
constexpr int kInnerIrq = 8;
constexpr int kFillIrq = 9;
constexpr uint8_t kOuterPrio = 0x80;
constexpr uint8_t kInnerPrio = 0x40;
constexpr uint8_t kSvcPrio = 0xC0;  // below the filling interrupt's
constexpr uint8_t kFillPrio = 0x00;
constexpr int kQueueFill = 29;      // the queue holds 31, the 32nd halts
constexpr uint32_t kTickCounts = 50;  // 2,000 instructions per tick on mps2-an385

void innerIrq() { SEMpost(&g_sink); }

// Nested: the inner interrupt preempts this handler, whose exit then runs
// the engine for both posts.
void outerIrq() {
    SEMpost(&g_sink);
    armv7m::pendIrq(kInnerIrq);
    SEMpost(&g_sink);
}

void windowsNested() {
    bench_workload("nested interrupts");
    G_OSisrTbl[kOuterIrq + 1] = outerIrq;
    G_OSisrTbl[kInnerIrq + 1] = innerIrq;
    armv7m::setIrqPriority(kOuterIrq, kOuterPrio);
    armv7m::setIrqPriority(kInnerIrq, kInnerPrio);
    armv7m::enableIrq(kOuterIrq);
    armv7m::enableIrq(kInnerIrq);
    for (int32_t i = 0; i < kTraceReps; ++i) armv7m::pendIrq(kOuterIrq);
}

void fillIrq() {
    for (int k = 0; k < kQueueFill; ++k) SEMpost(&g_sink);
}

// An interrupt that preempts a handler other than its own kind only posts:
// the filling interrupt preempts this SVC, and its posts stay queued until
// the task's next kernel call.
extern "C" void SVC_Handler(void) { armv7m::pendIrq(kFillIrq); }

inline void fillPostQueue() { asm volatile("svc #1" ::: "memory"); }

MboxDesc* g_fullBox;
SemaDesc g_fullTurn, g_fullPark;
volatile bool g_fullStop;

// The worse partner: a put that wakes the bench task's get, then a post that
// wakes its wait, each with the queue nearly full.
void fullPartner() {
    for (intptr_t i = 0; !g_fullStop; ++i) {
        fillPostQueue();
        MBXput(g_fullBox, i, -1);
        fillPostQueue();
        SEMpost(&g_fullTurn);
    }
    SEMwait(&g_fullPark, -1);
}

void windowsFullQueue() {
    bench_workload("post queue nearly full");
    armv7m::setSystemPriority(armv7m::exc::kSVCall, kSvcPrio);
    G_OSisrTbl[kFillIrq + 1] = fillIrq;
    armv7m::setIrqPriority(kFillIrq, kFillPrio);
    armv7m::enableIrq(kFillIrq);
    g_fullBox = bench::newMailbox(4);
    intptr_t msg = 0;
    bench::spawn("full", kYieldLevel, fullPartner);
    for (int32_t i = 0; i < kTraceReps; ++i) {
        fillPostQueue();
        MBXget(g_fullBox, &msg, -1);  // an empty ring: it waits
        fillPostQueue();
        SEMwait(&g_fullTurn, -1);
    }
    g_fullStop = true;  // it parks when it next runs
    // A get that finds a message, and one that finds none and does not wait.
    MBXput(g_fullBox, 1, 0);
    fillPostQueue();
    MBXget(g_fullBox, &msg, 0);
    fillPostQueue();
    MBXget(g_fullBox, &msg, 0);
    armv7m::setSystemPriority(armv7m::exc::kSVCall, 0);
}

SemaDesc g_suspGo;
TaskDesc* g_suspended;

void suspPartner() {
    for (;;) SEMwait(&g_suspGo, -1);
}

// The better partner waits on a semaphore, so a suspension is deferred to
// its own engine exit; TSKresume then readies it from its park.
void windowsSuspension() {
    bench_workload("suspension");
    g_suspended = bench::spawn("susp", kBetterLevel, suspPartner);
    for (int32_t i = 0; i < kTraceReps; ++i) {
        TSKsuspend(g_suspended);
        SEMpost(&g_suspGo);  // it runs, and parks at the end of its wait
        TSKresume(g_suspended);
    }
    TSKsuspend(g_suspended);
    SEMpost(&g_suspGo);
}

void startTick() {
    armv7m::SysTickRegs& st = armv7m::sysTick();
    st.LOAD = kTickCounts - 1;
    st.VAL = 0;
    st.CTRL = armv7m::systick::kEnable | armv7m::systick::kTickInt | armv7m::systick::kClkSourceCpu;
}

#if OS_ANTI_STARVE
volatile bool g_strvStop;
SemaDesc g_strvPark;

void strvBusy() {
    while (!g_strvStop) SEMpost(&g_sink);
    SEMwait(&g_strvPark, -1);
}

// Two busy tasks below the ceiling: the better one runs, the other joins
// the queue, is raised a level a tick and runs on its budget, and both take
// turns at the head.
void windowsStarvation() {
    bench_workload("starvation protection");
    TaskDesc* busy[2] = {bench::spawn("strv4", 4, strvBusy, false), bench::spawn("strv6", 6, strvBusy, false)};
    for (TaskDesc* t : busy) {
        t->StrvWait = 1;
        t->StrvRun = 2;
        TSKresume(t);
    }
    TSKsleep(24);
    g_strvStop = true;
    TSKsleep(2);
}
#endif

#if OS_TIMER_SERVICES
SemaDesc g_timSem;
volatile intptr_t g_timWord;
volatile intptr_t g_timCalled;

void timerCall(intptr_t arg) { g_timCalled = arg; }

// A periodic store, call, semaphore post and mailbox put; the bench task
// waits for the post and gets the put.
void windowsTimers() {
    bench_workload("timer services");
    MboxDesc* mb = bench::newMailbox(4);
    static TimSrvDesc timers[4];
    timers[0] = TimSrvDesc{nullptr, nullptr, const_cast<intptr_t*>(&g_timWord), nullptr, 0, TS_ACT_STORE, 1, 0, 1};
    timers[1] = TimSrvDesc{nullptr, nullptr, nullptr, timerCall, 7, TS_ACT_CALL, 2, 0, 1};
    timers[2] = TimSrvDesc{nullptr, nullptr, &g_timSem, nullptr, 0, RQ_SIGNAL, 2, 0, 0};
    timers[3] = TimSrvDesc{nullptr, nullptr, mb, nullptr, 100, RQ_MBX_PUT, 3, 0, 1};
    for (TimSrvDesc& e : timers) Velkor(RQ_TIMSRV | RQ_OWNER, &e, 1);
    intptr_t msg = 0;
    for (int32_t i = 0; i < kTraceReps; ++i) {
        SEMwait(&g_timSem, -1);
        MBXget(mb, &msg, -1);
    }
    for (TimSrvDesc& e : timers) Velkor(RQ_TIMSRV | RQ_RESET, &e, 0);
}
#endif

void windowWorkloads() {
    windowsNested();
    windowsFullQueue();
    windowsSuspension();
    startTick();
#if OS_ANTI_STARVE
    windowsStarvation();
#endif
#if OS_TIMER_SERVICES
    windowsTimers();
#endif
    bench_workload("end");
}

void benchTask() {
    if (g_windows) {
        windowWorkloads();
        semihost::exit(0);
    }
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
    if (g_traceOnly) benchInterrupt(reps);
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

#if OS_SYSTEM_INIT
// The port's reset stub calls it first; QEMU's machine runs at its clock as it is.
extern "C" void SystemInit(void) {}
#endif

int main() {
    static char cmd[256];
    semihost::commandLine(cmd, sizeof cmd);
    g_traceOnly = lastWordIs(cmd, "trace");
    g_windows = lastWordIs(cmd, "windows");
    OSstart();
    G_OSisrTbl[0] = TIMtick;
    startCounter();
    OSintCtrl(1);
    bench::spawn("bench", kBenchLevel, benchTask);
    SEMwait(&g_done, -1);  // "A&E" steps aside; the bench task ends the run
    return 0;
}
