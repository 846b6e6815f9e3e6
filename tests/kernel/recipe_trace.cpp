// The calls of docs/engine.md's recipe table, one scenario per row: each sets
// the row's outcome up, records the engine's step test points while the call
// runs (up to its switch away, after which another task's calls follow) and
// prints them as one line for tests/kernel/recipe_check.py, which holds the
// line to the row:
//
//   recipe <service> <outcome> <as> <features> <step:request ...>   (tab-separated)
//
// <outcome> is the start of the row's outcome text; <as> names the outcome of
// the row of another service that the row refers to ("as `SEMwait`"), else
// "-". Rows that halt are the misuse suite's; a row this program cannot set
// up is printed as "recipe-skip <service> <outcome> <why>".
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"
#include "Velkor_check.h"
#include "Velkor_internal.h"

#include <stdint.h>

#if defined(__arm__)
#include <armv7m/semihost.h>
#else
#include <cstdio>
#endif

namespace {

constexpr int kIrq = 6;

// A level n steps worse than the running task's ("A&E" when the scenarios
// spawn: 0, or 3 in the static set, osPriorityNormal's), better than "Idle".
int32_t worse(int32_t n = 1) { return G_OStaskNow->Prio + n; }

void say(const char* text) {
#if defined(__arm__)
    semihost::write0(text);
#else
    std::fputs(text, stdout);
    std::fflush(stdout);
#endif
}

struct Step {
    const char* name;
    int32_t rqst;
};
Step g_steps[48];
int g_count;
bool g_recording;

void onStep(const char* name, int32_t rqst) {
    if (!g_recording) return;
    if (g_count < static_cast<int>(sizeof g_steps / sizeof g_steps[0])) g_steps[g_count++] = {name, rqst};
    if (kt::textEq(name, "switchTo")) g_recording = false;  // what follows is another task's
}

// Records the steps of call(), made by the running task.
void record(void (*call)()) {
    g_count = 0;
    g_recording = true;
    kt::onStep(onStep);
    call();
    g_recording = false;
}

void sayNumber(int32_t v) {
    char digits[12];
    char* p = digits + sizeof digits - 1;
    *p = '\0';
    uint32_t u = static_cast<uint32_t>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    say(p);
}

// The line of the last recording.
void print(const char* service, const char* outcome, const char* as = "-") {
    say("recipe\t");
    say(service);
    say("\t");
    say(outcome);
    say("\t");
    say(as);
    say("\t");
    say(OS_INHERITANCE ? "inheritance " : "");
    say(OS_ANTI_STARVE ? "antiStarve " : "");
    say("set\t");
    for (int i = 0; i < g_count; ++i) {
        say(i ? " " : "");
        say(g_steps[i].name);
        say(":");
        sayNumber(g_steps[i].rqst);
    }
    say("\n");
}

void skip(const char* service, const char* outcome, const char* why) {
    say("recipe-skip\t");
    say(service);
    say("\t");
    say(outcome);
    say("\t");
    say(why);
    say("\n");
}

SemaDesc g_sem = {nullptr, nullptr, nullptr, G_OSnoName, nullptr, 0};
SemaDesc g_mtx = {nullptr, nullptr, nullptr, G_OSnoName, nullptr, 1};
SemaDesc g_done = {nullptr, nullptr, nullptr, G_OSnoName, nullptr, 0};
TaskDesc* g_aande;
TaskDesc* g_task;
MboxDesc* g_box;
intptr_t g_msg;

void fromHandler(OSisrFct fct) {
    G_OSisrTbl[kIrq + 1] = fct;
    kt::irq(kIrq);
}

// Lets the tasks spawned so far run until they block: "A&E" sleeps a tick.
void letThemRun() { TSKsleep(1); }

// A task at a worse level that waits on g_sem (with `tout`) and then ends.
template <int32_t tout>
TaskDesc* semWaiter() {
    TaskDesc* t = kt::spawn("waiter", worse(), [] { SEMwait(&g_sem, tout); });
    letThemRun();
    return t;
}

void eventWait(uint32_t mask, int32_t tout) {
    G_OStaskNow->EvtAND = mask;
    G_OStaskNow->EvtOR = 0;
    EVTwait(tout);
}

} // namespace

// ---- SEMpost ----
KT_SCENARIO(SEMpostUncontended) {
    record([] { SEMpost(&g_sem); });
    print("SEMpost", "uncontended");
}

KT_SCENARIO(SEMpostWakesAWaiterWithoutATimeOut) {
    semWaiter<-1>();
    record([] { SEMpost(&g_sem); });
    print("SEMpost", "wakes a waiter without a time-out");
}

KT_SCENARIO(SEMpostWakesAWaiterWithATimeOut) {
    semWaiter<100>();
    record([] { SEMpost(&g_sem); });
    print("SEMpost", "wakes a waiter with a time-out");
}

KT_SCENARIO(SEMpostFromAHandler) {
    semWaiter<-1>();
    record([] { fromHandler([] { SEMpost(&g_sem); }); });
    print("SEMpost", "from a handler");
}

// ---- SEMwait, and SEMwaitBin as SEMwait ----
namespace {
template <int32_t request>
struct SemWait {
    static void uncontended() {
        g_sem.Value = 1;
        record([] { Velkor(request, &g_sem, -1); });
    }
    static void blocksForEver() {
        kt::spawn("poster", worse(), [] { SEMpost(&g_sem); });
        record([] { Velkor(request, &g_sem, -1); });
    }
    static void blocksWithATimeOut() {
        record([] { Velkor(request, &g_sem, 3); });
    }
    static void timeOutZero() {
        record([] { Velkor(request, &g_sem, 0); });
    }
};
} // namespace

KT_SCENARIO(SEMwaitUncontended) {
    SemWait<RQ_WAIT>::uncontended();
    print("SEMwait", "uncontended");
}
KT_SCENARIO(SEMwaitBlocksWithoutATimeOut) {
    SemWait<RQ_WAIT>::blocksForEver();
    print("SEMwait", "blocks, no time-out");
}
KT_SCENARIO(SEMwaitBlocksWithATimeOut) {
    SemWait<RQ_WAIT>::blocksWithATimeOut();
    print("SEMwait", "blocks with a time-out");
}
KT_SCENARIO(SEMwaitTimeOutZero) {
    SemWait<RQ_WAIT>::timeOutZero();
    print("SEMwait", "time-out 0");
}
KT_SCENARIO(SEMwaitBinUncontended) {
    SemWait<RQ_WAIT | RQ_RESET>::uncontended();
    print("SEMwaitBin", "every outcome", "uncontended");
}
KT_SCENARIO(SEMwaitBinBlocksWithoutATimeOut) {
    SemWait<RQ_WAIT | RQ_RESET>::blocksForEver();
    print("SEMwaitBin", "every outcome", "blocks, no time-out");
}
KT_SCENARIO(SEMwaitBinBlocksWithATimeOut) {
    SemWait<RQ_WAIT | RQ_RESET>::blocksWithATimeOut();
    print("SEMwaitBin", "every outcome", "blocks with a time-out");
}
KT_SCENARIO(SEMwaitBinTimeOutZero) {
    SemWait<RQ_WAIT | RQ_RESET>::timeOutZero();
    print("SEMwaitBin", "every outcome", "time-out 0");
}

// ---- MTXlock ----
namespace {
// A task at a worse level takes g_mtx and gives it back two ticks later.
void heldForTwoTicks() {
    kt::spawn("holder", worse(), [] {
        MTXlock(&g_mtx, -1);
        TSKsleep(2);
        MTXunlock(&g_mtx);
    });
    letThemRun();
}
} // namespace

KT_SCENARIO(MTXlockUncontended) {
    record([] { MTXlock(&g_mtx, -1); });
    print("MTXlock", "uncontended");
}
KT_SCENARIO(MTXlockBlocks) {
    heldForTwoTicks();
    record([] { MTXlock(&g_mtx, -1); });
    print("MTXlock", "blocks");
}
KT_SCENARIO(MTXlockTimeOutZeroHeldByAnother) {
    heldForTwoTicks();
    record([] { MTXlock(&g_mtx, 0); });
    print("MTXlock", "time-out 0, held by another");
}

// ---- MTXunlock ----
KT_SCENARIO(MTXunlockUncontended) {
    MTXlock(&g_mtx, -1);
    record([] { MTXunlock(&g_mtx); });
    print("MTXunlock", "uncontended");
}
KT_SCENARIO(MTXunlockOfARecursionLevel) {
    MTXlock(&g_mtx, -1);
    MTXlock(&g_mtx, -1);
    record([] { MTXunlock(&g_mtx); });
    print("MTXunlock", "a recursion level");
}
KT_SCENARIO(MTXunlockOfAFreeMutex) {
    record([] { MTXunlock(&g_mtx); });
    print("MTXunlock", "not the holder's call, or a free mutex");
}
// The holder, at a worse level than its waiter, has its lent level to give
// back: the hand-over's second pass.
KT_SCENARIO(MTXunlockHandsOverToAWaiter) {
    kt::spawn("holder", worse(2), [] {
        MTXlock(&g_mtx, -1);
        TSKsleep(2);
        record([] { MTXunlock(&g_mtx); });
        SEMpost(&g_done);
    });
    letThemRun();
    kt::spawn("waiter", worse(), [] {
        MTXlock(&g_mtx, -1);
        MTXunlock(&g_mtx);
    });
    SEMwait(&g_done, -1);
    print("MTXunlock", "wakes a waiter: the hand-over");
}

// ---- MBXput ----
KT_SCENARIO(MBXputUncontended) {
    g_box = kt::newMailbox(2);
    record([] { MBXput(g_box, 1, -1); });
    print("MBXput", "uncontended");
}
KT_SCENARIO(MBXputBlocksOnAFullRing) {
    g_box = kt::newMailbox(1);
    MBXput(g_box, 1, 0);
    record([] { MBXput(g_box, 2, 3); });
    print("MBXput", "blocks: ring full");
}
KT_SCENARIO(MBXputWakesAReader) {
    g_box = kt::newMailbox(1);
    kt::spawn("reader", worse(), [] { MBXget(g_box, &g_msg, -1); });
    letThemRun();
    record([] { MBXput(g_box, 1, -1); });
    print("MBXput", "wakes a reader");
}
KT_SCENARIO(MBXputWithWritersWaitingOnARingWithRoom) {
    skip("MBXput", "writers wait on a ring with room",
         "a handler's get between the writers' block and the put: the mailbox suite's refill cases");
}
KT_SCENARIO(MBXputFromAHandler) {
    g_box = kt::newMailbox(2);
    record([] { fromHandler([] { MBXput(g_box, 5, 0); }); });
    print("MBXput", "from a handler");
}

// ---- MBXget ----
KT_SCENARIO(MBXgetUncontended) {
    g_box = kt::newMailbox(2);
    MBXput(g_box, 1, 0);
    record([] { MBXget(g_box, &g_msg, -1); });
    print("MBXget", "uncontended");
}
KT_SCENARIO(MBXgetBlocksOnAnEmptyRing) {
    g_box = kt::newMailbox(2);
    record([] { MBXget(g_box, &g_msg, 3); });
    print("MBXget", "blocks: ring empty");
}
namespace {
// A full one-message ring with a writer waiting behind it.
void fullWithAWriter() {
    g_box = kt::newMailbox(1);
    MBXput(g_box, 1, 0);
    kt::spawn("writer", worse(), [] { MBXput(g_box, 2, -1); });
    letThemRun();
}
} // namespace
KT_SCENARIO(MBXgetWakesAWriter) {
    fullWithAWriter();
    record([] { MBXget(g_box, &g_msg, -1); });
    print("MBXget", "wakes a writer");
}
KT_SCENARIO(MBXgetFromAHandler) {
    fullWithAWriter();
    record([] { fromHandler([] { MBXget(g_box, &g_msg, 0); }); });
    print("MBXget", "from a handler");
}

// ---- TSKsleep ----
KT_SCENARIO(TSKsleepBlocksForEver) {
    g_aande = G_OStaskNow;
    kt::spawn("resumer", worse(), [] { TSKresume(g_aande); });
    record([] { TSKsleep(-1); });
    print("TSKsleep", "blocks for ever");
}
KT_SCENARIO(TSKsleepBlocksForTicks) {
    record([] { TSKsleep(3); });
    print("TSKsleep", "blocks for ticks", "blocks with a time-out");
}
KT_SCENARIO(TSKsleepZeroTicks) {
    record([] { TSKsleep(0); });
    print("TSKsleep", "ticks 0");
}

// ---- TSKsuspend ----
KT_SCENARIO(TSKsuspendOfADormantTask) {
    g_task = kt::spawn("dormant", worse(), [] {}, false);
    record([] { TSKsuspend(g_task); });
    print("TSKsuspend", "the task is dormant");
}
KT_SCENARIO(TSKsuspendOfAWaitingTask) {
    g_task = semWaiter<-1>();
    record([] { TSKsuspend(g_task); });
    print("TSKsuspend", "the task is not dormant");
}
KT_SCENARIO(TSKsuspendOfTheCaller) {
    g_aande = G_OStaskNow;
    kt::spawn("resumer", worse(), [] { TSKresume(g_aande); });
    record([] { TSKsuspend(g_aande); });
    print("TSKsuspend", "the caller itself");
}
KT_SCENARIO(TSKsuspendFromAHandler) {
    g_task = semWaiter<-1>();
    record([] { fromHandler([] { TSKsuspend(g_task); }); });
    print("TSKsuspend", "from a handler");
}

// ---- TSKresume ----
KT_SCENARIO(TSKresumeOfATaskNotDormant) {
    record([] { TSKresume(G_OStaskNow); });
    print("TSKresume", "uncontended");
}
KT_SCENARIO(TSKresumeWakesADormantTask) {
    g_task = kt::spawn("dormant", worse(), [] {}, false);
    record([] { TSKresume(g_task); });
    print("TSKresume", "wakes a dormant task");
}
KT_SCENARIO(TSKresumeFromAHandler) {
    g_task = kt::spawn("dormant", worse(), [] {}, false);
    record([] { fromHandler([] { TSKresume(g_task); }); });
    print("TSKresume", "from a handler");
}

// ---- EVTset ----
namespace {
void eventWaiter() {
    g_task = kt::spawn("events", worse(), [] { eventWait(1, -1); });
    letThemRun();
}
} // namespace
KT_SCENARIO(EVTsetUncontended) {
    g_task = kt::spawn("dormant", worse(), [] {}, false);
    record([] { EVTset(g_task, 1); });
    print("EVTset", "uncontended");
}
KT_SCENARIO(EVTsetWakesAWaiter) {
    eventWaiter();
    record([] { EVTset(g_task, 1); });
    print("EVTset", "wakes a waiter");
}
KT_SCENARIO(EVTsetFromAHandler) {
    eventWaiter();
    record([] { fromHandler([] { EVTset(g_task, 1); }); });
    print("EVTset", "from a handler");
}

// ---- EVTwait ----
KT_SCENARIO(EVTwaitUncontended) {
    EVTset(G_OStaskNow, 1);
    record([] { eventWait(1, -1); });
    print("EVTwait", "uncontended");
}
KT_SCENARIO(EVTwaitBlocks) {
    record([] { eventWait(1, 3); });
    print("EVTwait", "blocks");
}

// ---- TSKsetPrio ----
#if OS_SET_PRIORITY
namespace {
int32_t g_level;
}
KT_SCENARIO(TSKsetPrioYield) {
    kt::spawn("behind", G_OStaskNow->Prio, [] { TSKsleep(-1); });
    record([] { TSKsetPrio(G_OStaskNow, G_OStaskNow->Prio); });
    print("TSKsetPrio", "a yield");
}
KT_SCENARIO(TSKsetPrioOtherLevelChange) {
    g_task = kt::spawn("ready", worse(), [] {});
    g_level = worse(2);
    record([] { TSKsetPrio(g_task, g_level); });
    print("TSKsetPrio", "any other level change");
}
KT_SCENARIO(TSKsetPrioFromAHandler) {
    g_task = kt::spawn("ready", worse(), [] {});
    g_level = worse(2);
    record([] { fromHandler([] { TSKsetPrio(g_task, g_level); }); });
    print("TSKsetPrio", "from a handler");
}
#endif

// ---- the end of a task (static set) ----
#if OS_ALLOC == OS_ALLOC_STATIC
// A task waiting with a time-out, ended by another: off both lists.
KT_SCENARIO(EndOfATaskEndsIt) {
    g_task = kt::spawn("waiter", worse(), [] { SEMwait(&g_sem, 5); });
    letThemRun();
    record([] { os::endTask(g_task); });
    print("the end of a task", "ends it");
}
KT_SCENARIO(EndOfATaskRefused) {
    record([] { os::endTask(TSKidle); });
    print("the end of a task", "refused");
}
#endif

// ---- the tick's time-out check ----
// The check as the tick posts it, from a handler, with nothing due.
KT_SCENARIO(TimeOutCheckWithNothingDue) {
    record([] {
        fromHandler([] {
            g_TimeOutChkBusy = 1;
            Velkor(RQ_TOUT_CHECK, nullptr, 0);
        });
    });
    print("the tick's time-out check", "nothing due");
}
KT_SCENARIO(TimeOutCheckExpiresAWaiter) {
    semWaiter<2>();
    record([] { kt::tick(); });
    print("the tick's time-out check", "expires a waiter");
}
