// Host port of the kernel. See VelkorHost.h for the model.
//
// Why threads and not ucontext: a thread per task keeps every task on a real
// host stack that AddressSanitizer and the debugger understand without fiber
// annotations, and a thread can be frozen anywhere, also inside a signal
// handler, by waiting on its baton (sem_wait and sem_post are
// async-signal-safe). The cost is a futex round trip per switch, which only
// matters for speed, not for behaviour. Host threads are created when a
// task's first frame is built (OSstack runs in task context), never while an
// interrupt is being taken, because pthread_create is not signal-safe.

#include "VelkorHost.h"

#include "Velkor.h"
#include "Velkor_check.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <semaphore.h>
#include <sys/prctl.h>
#include <unistd.h>

extern "C" {
OSisrFct G_OSisrTbl[OS_ISR_SLOTS];
}

namespace {

constexpr int kExceptions = 16 + OS_ISR_SLOTS - 1;  // 256: exception numbers 0..255
constexpr int kMaxTasks = 256;
constexpr int kThreadMode = 0;
constexpr int kThreadPriority = 1 << 16;  // below every exception priority

// One host thread per task.
struct HostCtx {
    pthread_t thread;
    sem_t baton;
    void* frame;          // first frame that started the thread
    std::atomic<bool> started;
};

HostCtx g_ctx[kMaxTasks];
std::atomic<int> g_ctxCount{0};

thread_local HostCtx* t_self;
thread_local volatile sig_atomic_t t_isCpu;  // set on the thread that is the processor now
thread_local int t_libDepth;

std::atomic<pthread_t> g_cpuThread;
std::atomic<bool> g_cpuThreadValid{false};
std::atomic<bool> g_cpuClaimed{false};

volatile int32_t g_primask;  // 1 = interrupts masked
int32_t g_activeExc = kThreadMode;
std::atomic<uint8_t> g_pending[kExceptions];
int32_t g_priority[kExceptions];

int32_t activePriority() { return g_activeExc == kThreadMode ? kThreadPriority : g_priority[g_activeExc]; }

// Highest-priority pending exception that may preempt the active context; 0 if none.
int32_t nextPending() {
    int32_t best = 0;
    int32_t bestPrio = activePriority();
    for (int32_t e = OS_HOST_EXC_SYSTICK; e < kExceptions; ++e) {
        if (g_pending[e].load(std::memory_order_relaxed) && g_priority[e] < bestPrio) {
            best = e;
            bestPrio = g_priority[e];
        }
    }
    return best;
}

void deliverPending();
void noteHandled(int32_t exc);

// The dispatcher: entry, handler, exit, and the deferred engine run.
void takeException(int32_t exc) {
    g_primask = 1;
    const int32_t oldWord0 = G_OSstate[OS_STATE_ISR_WORD];
    G_OSstate[OS_STATE_ISR_WORD] = 1;
    const int32_t interrupted = g_activeExc;
    g_activeExc = exc;
    g_primask = 0;
    deliverPending();  // better-priority exceptions nest here

    G_OSisrTbl[exc - OS_HOST_EXC_SYSTICK]();
    noteHandled(exc);

    g_primask = 1;
    G_OSstate[OS_STATE_ISR_WORD] = oldWord0;
    g_activeExc = interrupted;
    if (G_OSstate[OS_STATE_NOPOST_WORD] != 0 || interrupted != kThreadMode) {
        g_primask = 0;
        return;
    }
    G_OSstate[OS_STATE_NOPOST_WORD] = 1;
    G_OSstate[OS_STATE_LATE_WORD] |= G_OSstate[OS_STATE_EXIT_WORD];
    if (G_OSstate[OS_STATE_LATE_WORD] != 0 || G_OSstate[OS_STATE_ENGINE_WORD] != 0) {  // the interrupted engine call takes the posts
        g_primask = 0;
        return;
    }
    G_OSstate[OS_STATE_ENGINE_WORD] = 1;
    g_primask = 0;
    deliverPending();  // tail-chained exceptions run before the deferred run starts
    Velkor(0, nullptr, 0);
}

void deliverPending() {
    if (!t_isCpu || t_libDepth > 0) return;
    while (g_primask == 0) {
        const int32_t exc = nextPending();
        if (exc == 0) return;
        // A kick may land between the choice and the take, and its handler
        // take the same exception: only the one that clears the pending flag
        // takes it, so that a raise runs its handler once.
        if (g_pending[exc].exchange(0, std::memory_order_relaxed) != 0) takeException(exc);
    }
}

bool anyPending() {
    for (int32_t e = OS_HOST_EXC_SYSTICK; e < kExceptions; ++e)
        if (g_pending[e].load(std::memory_order_relaxed)) return true;
    return false;
}

void becomeCpu() {
    t_isCpu = 1;
    g_cpuThread.store(pthread_self());
    g_cpuThreadValid.store(true);
}

// The first thread that starts the kernel (OSstart reaches the port before
// anything else) is the processor; model threads never become it.
void claimCpu() {
    if (!g_cpuClaimed.exchange(true)) becomeCpu();
}

void* taskThread(void* arg) {
    auto* ctx = static_cast<HostCtx*>(arg);
    t_self = ctx;
    t_isCpu = 0;
    while (sem_wait(&ctx->baton) != 0) {}
    becomeCpu();
    // As on the processor: the first frame holds the argument in word 0 and
    // the entry (TSKstart) in the last two words.
    uintptr_t argWord;
    uintptr_t entryWord;
    std::memcpy(&argWord, static_cast<char*>(ctx->frame), sizeof argWord);
    std::memcpy(&entryWord, static_cast<char*>(ctx->frame) + 32, sizeof entryWord);
    reinterpret_cast<void (*)(OStaskFct)>(entryWord)(reinterpret_cast<OStaskFct>(argWord));
    return nullptr;
}

HostCtx* adoptCurrentThread() {
    const int i = g_ctxCount.fetch_add(1);
    if (i >= kMaxTasks) OSfatal(OS_HALT_HOST_TASKS, nullptr);
    HostCtx* ctx = &g_ctx[i];
    sem_init(&ctx->baton, 0, 0);
    ctx->thread = pthread_self();
    ctx->started = true;
    t_self = ctx;
    return ctx;
}

bool isCtx(const void* p) {
    return p >= static_cast<const void*>(&g_ctx[0]) && p < static_cast<const void*>(&g_ctx[kMaxTasks]);
}

HostCtx* ctxOfFrame(void* frame) {
    const int n = g_ctxCount.load();
    for (int i = n - 1; i >= 0; --i)
        if (g_ctx[i].frame == frame && !g_ctx[i].started) return &g_ctx[i];
    return nullptr;
}

void onKick(int) {
    const int saved = errno;
    deliverPending();
    errno = saved;
}

// Free-running SysTick. The ticker raises a tick, waits until its handler
// has run (the processor posts g_tickHandled; polling for it would bound the
// tick rate: a 100 us poll kept it below about 4000 ticks per real second,
// time scale 40 with a 10 ms tick), then sleeps until the next period is due.
std::atomic<uint32_t> g_tickPeriodUs{0};
std::atomic<uint32_t> g_timeScale{1};
std::atomic<bool> g_tickerRunning{false};
struct TickHandled {
    sem_t sem;
    TickHandled() { sem_init(&sem, 0, 0); }
} g_tickHandled;

void noteHandled(int32_t exc) {
    if (exc == OS_HOST_EXC_SYSTICK) sem_post(&g_tickHandled.sem);  // async-signal-safe
}

void kickCpu() {
    if (g_cpuThreadValid.load()) pthread_kill(g_cpuThread.load(), SIGUSR1);
}

void sleepUs(uint32_t us) {
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    nanosleep(&ts, nullptr);
}

timespec monotonicNow() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

timespec addNs(timespec t, uint64_t ns) {
    t.tv_nsec += static_cast<long>(ns % 1000000000);
    t.tv_sec += static_cast<time_t>(ns / 1000000000) + t.tv_nsec / 1000000000;
    t.tv_nsec %= 1000000000;
    return t;
}

void* tickerThread(void*) {
    prctl(PR_SET_TIMERSLACK, 1UL);  // periods of 100 us and less: the default 50 us slack would stretch them
    timespec next = monotonicNow();
    for (;;) {
        const uint32_t period = g_tickPeriodUs.load();
        if (period == 0) {
            g_tickerRunning = false;
            return nullptr;
        }
        const uint64_t ns = static_cast<uint64_t>(period) * 1000 / g_timeScale.load();
        next = addNs(next, ns);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        // The next tick waits until the engine has taken the posts of the
        // previous ones. On the processor a 10 ms tick leaves the engine
        // ample time; on the host a task switch costs tens of microseconds,
        // and at a high time scale the ticks of a late or slow processor
        // would otherwise fill the post queue (the system halts). The
        // simulated processor stays fast against its tick, the clock falls
        // behind instead.
        while (g_PostQueueRd != g_PostQueueWrt && g_tickPeriodUs.load() != 0) sleepUs(10);
        g_pending[OS_HOST_EXC_SYSTICK].store(1);
        for (;;) {
            // Re-kick while the tick is still pending: the processor may be masked or in a switch.
            if (g_pending[OS_HOST_EXC_SYSTICK].load()) kickCpu();
            const timespec until = addNs(monotonicNow(), 100000);
            if (sem_clockwait(&g_tickHandled.sem, CLOCK_MONOTONIC, &until) == 0 || g_tickPeriodUs.load() == 0) break;
        }
    }
}

void installKickHandler() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onKick;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);
}

} // namespace

extern "C" void OScontext(TaskDesc* next) {
    HostCtx* self = t_self ? t_self : adoptCurrentThread();
    HostCtx* target = isCtx(next->SPsave) ? static_cast<HostCtx*>(next->SPsave) : ctxOfFrame(next->SPsave);
    if (target == nullptr) OSfatal(OS_HALT_NO_CONTEXT, next);  // the engine switched to a task never built
    target->started = true;
    TaskDesc* old = G_OStaskNow;
    G_OStaskNow = next;
    old->SPsave = self;  // the saved context of a host task is its thread
    t_isCpu = 0;
    g_cpuThread.store(target->thread);
    sem_post(&target->baton);
    while (sem_wait(&self->baton) != 0) {}
    becomeCpu();
    if (g_primask == 0 && anyPending()) deliverPending();
}

extern "C" void* OSstack(void* base, int32_t size, OStaskFct arg) {
    claimCpu();
    if (size == 0) return base;
    // Same first frame as on the processor: 40 bytes at the top, the argument
    // in its first word and the entry in its last; the pattern stays between.
    // The words are copied, not stored, so that a frame never relies on the
    // alignment of what a caller gives (the kernel gives whole 8-byte units).
    char* frame = static_cast<char*>(base) + size - 40;
    static_assert(sizeof(uintptr_t) * 5 == 40, "the host frame is five 8-byte words");
    static_assert(40 + 8 <= OS_STACK_MIN, "the smallest stack holds the first frame and a checked unit");
    const uintptr_t argWord = reinterpret_cast<uintptr_t>(arg);
    const uintptr_t entryWord = reinterpret_cast<uintptr_t>(&TSKstart);
    std::memcpy(frame, &argWord, sizeof argWord);
    std::memcpy(frame + 32, &entryWord, sizeof entryWord);

    HostCtx* ctx = ctxOfFrame(frame);  // a frame rebuilt before its thread ever ran
    if (ctx == nullptr) {
        const int i = g_ctxCount.fetch_add(1);
        if (i >= kMaxTasks) OSfatal(OS_HALT_HOST_TASKS, nullptr);
        ctx = &g_ctx[i];
        sem_init(&ctx->baton, 0, 0);
        ctx->frame = frame;
        ctx->started = false;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 1u << 20);
        if (pthread_create(&ctx->thread, &attr, taskThread, ctx) != 0) OSfatal(OS_HALT_HOST_THREAD, nullptr);
        pthread_attr_destroy(&attr);
    }
    return frame;
}

extern "C" int32_t OSintCtrl(int32_t enable) {
    claimCpu();
    const int32_t wasEnabled = g_primask == 0 ? 1 : 0;
    g_primask = 1;
    if (enable) {
        g_primask = 0;
        deliverPending();
    }
    return wasEnabled;
}

extern "C" int32_t OSisrInfo(void) { return g_primask == 0 ? 1 : 0; }

extern "C" void OSinvalidISR(void) {}

namespace {

constexpr int kExitHooks = 8;
std::atomic<void (*)(void)> g_exitHooks[kExitHooks];
std::atomic<int> g_exitHookCount{0};
std::atomic<bool> g_ending{false};
thread_local bool t_ending;

bool passed(const timespec& t) {
    const timespec now = monotonicNow();
    return now.tv_sec > t.tv_sec || (now.tv_sec == t.tv_sec && now.tv_nsec >= t.tv_nsec);
}

// A parked task thread may hold the stream's lock (a C library call outside
// the brackets, switched away by the tick): the stream is then left as it is
// rather than waited for forever.
void flushBounded(FILE* f, const timespec& until) {
    while (ftrylockfile(f) != 0) {
        if (passed(until)) return;
        sleepUs(1000);
    }
    fflush_unlocked(f);
    funlockfile(f);
}

// The stop's own line, written after everything the program printed: with
// write(2), which takes no lock that a parked task may hold.
void writeStderr(const char* text) {
    for (size_t n = std::strlen(text); n > 0;) {
        const ssize_t w = write(STDERR_FILENO, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

const char* g_checkFailure;

// The stop's line comes last, `lastWords`, after the console's output.
[[noreturn]] void endProcess(int status, void (*lastWords)(void)) {
    g_primask = 1;
    // The ticker's kicks would cut the hooks' sleeps short.
    sigset_t kick;
    sigemptyset(&kick);
    sigaddset(&kick, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &kick, nullptr);
    if (g_ending.exchange(true)) {
        if (t_ending) {  // stopped again from a hook: end at once, with the stop's line
            if (lastWords) lastWords();
            _exit(status);
        }
        for (;;) pause();  // another thread ends the process, within its bounds
    }
    t_ending = true;
    g_tickPeriodUs = 0;
    const timespec until = addNs(monotonicNow(), 200000000);
    flushBounded(stdout, until);
    flushBounded(stderr, until);
    const int n = g_exitHookCount.load();
    for (int i = 0; i < n && i < kExitHooks; ++i)
        if (void (*hook)(void) = g_exitHooks[i].load()) hook();
    if (lastWords) lastWords();
    _exit(status);
}

} // namespace

extern "C" void OShostExit(int status) { endProcess(status, nullptr); }

extern "C" void OShalt(void) {
    endProcess(OS_HOST_HALT_STATUS, [] { OShaltReport(writeStderr); });
}

extern "C" void OScheckFailed(const char* what) {
    g_checkFailure = what;
    endProcess(OS_CHECK_FAILED_STATUS, [] {
        writeStderr("Velkor: kernel invariant broken: ");
        writeStderr(g_checkFailure);
        writeStderr("\n");
    });
}

extern "C" void OShostAtExit(void (*hook)(void)) {
    const int i = g_exitHookCount.fetch_add(1);
    if (i < kExitHooks) g_exitHooks[i].store(hook);
}

extern "C" void OShostRaise(int32_t exception) {
    if (exception < OS_HOST_EXC_SYSTICK || exception >= kExceptions) return;
    claimCpu();
    g_pending[exception].store(1);
    deliverPending();
}

extern "C" void OShostRaiseAsync(int32_t exception) {
    if (exception < OS_HOST_EXC_SYSTICK || exception >= kExceptions) return;
    installKickHandler();
    g_pending[exception].store(1);
    kickCpu();
}

extern "C" void OShostSetPriority(int32_t exception, int32_t priority) {
    if (exception >= 0 && exception < kExceptions) g_priority[exception] = priority;
}

extern "C" int32_t OShostActiveException(void) { return g_activeExc; }

extern "C" void OShostStartTicker(uint32_t periodUs) {
    installKickHandler();
    claimCpu();
    g_tickPeriodUs = periodUs;
    if (periodUs != 0 && !g_tickerRunning.exchange(true)) {
        pthread_t t;
        pthread_create(&t, nullptr, tickerThread, nullptr);
        pthread_detach(t);
    }
}

extern "C" void OShostSetTimeScale(uint32_t scale) { g_timeScale = scale == 0 ? 1 : scale; }

extern "C" void OShostSetTickCount(int32_t ticks) { G_OStimCnt = ticks; }

extern "C" void OShostWaitForInterrupt(void) {
    if (g_primask == 0 && anyPending()) {
        deliverPending();
        return;
    }
    sleepUs(200);
}

extern "C" void OShostLibEnter(void) { ++t_libDepth; }

extern "C" void OShostLibLeave(void) {
    if (--t_libDepth == 0 && g_primask == 0 && anyPending()) deliverPending();
}
