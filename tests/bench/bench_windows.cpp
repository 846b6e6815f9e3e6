// Workloads of the benchmark image's windows mode, for tools/bench's
// masked-window table: an instruction trace with the register state shows
// how long each runs with interrupts masked, so what they post and wait for
// matters, not their speed. A file of its own: the benchmarks' code stays as
// it is. bench_workload names each workload as it starts.
#include "bench_windows.h"

#include "bench_support.h"

#include <armv7m/core.h>
#include <armv7m/semihost.h>

#include <stdint.h>

// tools/bench reads the name from r0 at the call: what follows is that workload.
extern "C" __attribute__((noinline, noclone)) void bench_workload(const char* name) {
    asm volatile("" ::"r"(name) : "memory");
}

namespace {

constexpr int32_t kReps = 4;
constexpr int32_t kBetterLevel = 1;  // the bench task runs at level 2
constexpr int32_t kWorseLevel = 3;
constexpr int kOuterIrq = 7;
constexpr int kInnerIrq = 8;
constexpr int kFillIrq = 9;
constexpr uint8_t kOuterPrio = 0x80;
constexpr uint8_t kInnerPrio = 0x40;
constexpr uint8_t kSvcPrio = 0xC0;  // below the filling interrupt's
constexpr uint8_t kFillPrio = 0x00;
constexpr int kQueueFill = 29;      // the queue holds 31, the 32nd halts
constexpr uint32_t kTickCounts = 50;  // 2,000 instructions per tick on mps2-an385

SemaDesc g_sink;  // posted, never waited on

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
    for (int32_t i = 0; i < kReps; ++i) armv7m::pendIrq(kOuterIrq);
}

void fillIrq() {
    for (int k = 0; k < kQueueFill; ++k) SEMpost(&g_sink);
}

// Through SVC_Handler below.
inline void fillPostQueue() { asm volatile("svc #1" ::: "memory"); }

void setUpFilling() {
    armv7m::setSystemPriority(armv7m::exc::kSVCall, kSvcPrio);
    G_OSisrTbl[kFillIrq + 1] = fillIrq;
    armv7m::setIrqPriority(kFillIrq, kFillPrio);
    armv7m::enableIrq(kFillIrq);
}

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
    g_fullBox = bench::newMailbox(4);
    intptr_t msg = 0;
    bench::spawn("full", kWorseLevel, fullPartner);
    for (int32_t i = 0; i < kReps; ++i) {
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
}

MboxDesc* g_writerBox;
SemaDesc g_writerPark;
volatile bool g_writerStop;

// Better than the bench task: it fills the ring and waits as a writer, so
// every get moves its message in and readies it.
void writer() {
    for (intptr_t i = 0; !g_writerStop; ++i) MBXput(g_writerBox, i, -1);
    SEMwait(&g_writerPark, -1);
}

void windowsWriter() {
    bench_workload("mailbox, writer waiting");
    g_writerBox = bench::newMailbox(2);
    intptr_t msg = 0;
    bench::spawn("writer", kBetterLevel, writer);
    for (int32_t i = 0; i < 2 * kReps; ++i) {
        if (i >= kReps) fillPostQueue();
        MBXget(g_writerBox, &msg, 0);
    }
    g_writerStop = true;
    MBXget(g_writerBox, &msg, 0);  // it parks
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
    for (int32_t i = 0; i < kReps; ++i) {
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
    for (int32_t i = 0; i < kReps; ++i) {
        SEMwait(&g_timSem, -1);
        MBXget(mb, &msg, -1);
    }
    for (TimSrvDesc& e : timers) Velkor(RQ_TIMSRV | RQ_RESET, &e, 0);
}
#endif

} // namespace

void bench::windowsTask() {
    setUpFilling();
    windowsNested();
    windowsFullQueue();
    windowsWriter();
    windowsSuspension();
    startTick();
#if OS_ANTI_STARVE
    windowsStarvation();
#endif
#if OS_TIMER_SERVICES
    windowsTimers();
#endif
    semihost::exit(0);
}

// An interrupt that preempts a handler other than the dispatcher's only
// posts: the filling interrupt preempts this SVC, and its posts stay queued
// until the task's next kernel call.
extern "C" void SVC_Handler(void) { armv7m::pendIrq(kFillIrq); }

#if OS_SYSTEM_INIT
// The port's reset stub calls it first; QEMU's machine runs at its clock as it is.
extern "C" void SystemInit(void) {}
#endif
