// Requests made from interrupt handlers: the post queue, the deferred engine
// run at the outermost exit, posts taken by an engine call under way, late
// posts during the exit stage, nested handlers.
//
// The interrupted task is a low-level worker, so that a task readied by a
// handler is better than the task the interrupt met, in every option set.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"
#include "Velkor_internal.h"

namespace {

constexpr int kIrqA = 3;
constexpr int kIrqB = 4;
constexpr int32_t kWorkerLevel = cfg::idleLevel - 1;
constexpr int32_t kWaiterLevel = 1;

SemaDesc g_sem[3];
int g_posts;

void install(int irq, OSisrFct fct) { G_OSisrTbl[irq + 1] = fct; }

template <int I>
void waitAndTrace() {
    for (;;) {
        SEMwait(&g_sem[I], -1);
        kt::trace(static_cast<char>('1' + I));
    }
}

// Runs fct as the low-level worker and waits until it has finished.
void asWorker(OStaskFct fct) {
    kt::spawn("worker", kWorkerLevel, fct);
    TSKsleep(4);
}

void postAndTrace() {
    kt::trace('i');
    SEMpost(&g_sem[0]);
}

} // namespace

KT_SCENARIO(ThirtyOnePendingPostsAreCarriedOut) {
    g_posts = 31;
    install(kIrqA, [] {
        for (int i = 0; i < g_posts; ++i) SEMpost(&g_sem[0]);
    });
    kt::irq(kIrqA);
    KT_EQ(g_sem[0].Value, 31);
    KT_EQ(g_PostQueueRd, g_PostQueueWrt);
}

KT_HALT_SCENARIO(ThirtySecondPendingPostHalts, "post queue full (32 pending)") {
    g_posts = 32;
    install(kIrqA, [] {
        for (int i = 0; i < g_posts; ++i) SEMpost(&g_sem[0]);
    });
    kt::irq(kIrqA);
}

// The 32nd post halts even when a better interrupt posts inside it: the full
// test must not be fooled by a write index carried past the read index.
KT_HALT_SCENARIO(ThirtySecondPostHaltsUnderNesting, "post queue full (32 pending)") {
    kt::irqPriority(kIrqA, 0x80);
    kt::irqPriority(kIrqB, 0x40);  // preempts A
    install(kIrqB, [] { SEMpost(&g_sem[1]); });
    install(kIrqA, [] {
        for (int i = 0; i < 31; ++i) SEMpost(&g_sem[0]);
        kt::onProbe([](int32_t point) {
            if (point != OS_PROBE_POST) return;
            kt::onProbe(nullptr);
            kt::irq(kIrqB);  // taken inside the 32nd post
        });
        SEMpost(&g_sem[0]);
    });
    kt::irq(kIrqA);
}

// From a handler a request returns 0 at once and only takes effect later.
KT_SCENARIO(InterruptRequestIsQueued) {
    static int32_t result = -1;
    static int32_t valueInHandler = -1;
    install(kIrqA, [] {
        result = SEMpost(&g_sem[0]);
        valueInHandler = g_sem[0].Value;
    });
    kt::irq(kIrqA);
    KT_EQ(result, 0);
    KT_EQ(valueInHandler, 0);
    KT_EQ(g_sem[0].Value, 1);
}

// A post that readies a better task runs it before the interrupted task goes on.
KT_SCENARIO(PostTakesEffectAtOutermostExit) {
    kt::spawn("w", kWaiterLevel, waitAndTrace<0>);
    install(kIrqA, [] {
        kt::trace('i');
        SEMpost(&g_sem[0]);
        kt::trace('j');  // nothing else runs before the handler returns
    });
    asWorker([] {
        kt::irq(kIrqA);
        kt::trace('v');
    });
    KT_STREQ(kt::traced(), "ij1v");
}

// A handler that posts nothing returns without entering the engine.
KT_SCENARIO(HandlerWithoutPostLeavesEngineAlone) {
    static int passes;
    kt::onProbe([](int32_t point) {
        if (point == OS_PROBE_PASS_HEAD) ++passes;
    });
    install(kIrqA, [] { kt::trace('i'); });
    kt::irq(kIrqA);
    KT_EQ(passes, 0);
    KT_EQ(G_OSstate[1], 1);
    KT_STREQ(kt::traced(), "i");
}

namespace {
int g_shots;
int32_t g_shootAt;
void shootOnce(int32_t point) {
    if (point == g_shootAt && g_shots > 0) {
        --g_shots;
        kt::irq(kIrqA);
    }
}
} // namespace

// A post made while the interrupted task is inside the engine is taken by
// that same call (in a pass, or through the late-post word in the exit
// stage), or, after the call's final exit, by the dispatcher's own run.
KT_SCENARIO(PostsDuringAnEngineCallAreTakenBeforeItReturns) {
    kt::spawn("w", kWaiterLevel, waitAndTrace<0>);
    install(kIrqA, postAndTrace);
    kt::onProbe(shootOnce);
    asWorker([] {
        static constexpr int32_t points[] = {OS_PROBE_PASS_HEAD, OS_PROBE_EXIT_STAGE, OS_PROBE_FINAL_EXIT};
        for (int32_t point : points) {
            kt::traceClear();
            g_shootAt = point;
            g_shots = 1;
            SEMpost(&g_sem[1]);  // a request of its own, so that the call runs a pass
            kt::trace('a');
            KT_STREQ(kt::traced(), "i1a");
            KT_EQ(G_OSstate[2], 0);
            KT_EQ(G_OSstate[3], 0);
            KT_EQ(G_OSstate[4], 0);
        }
    });
    KT_EQ(g_shots, 0);
}

// A post during the exit stage sets the late-post word, and the engine runs
// once more before the call returns.
KT_SCENARIO(ExitStagePostRunsOneMorePass) {
    static int32_t lateSeen;
    install(kIrqA, postAndTrace);
    g_shootAt = OS_PROBE_EXIT_STAGE;
    g_shots = 1;
    kt::onProbe([](int32_t point) {
        if (point == OS_PROBE_FINAL_EXIT && G_OSstate[4]) lateSeen = 1;
        shootOnce(point);
    });
    KT_EQ(SEMwait(&g_sem[0], 0), 1);  // nothing there when the wait ran
    KT_EQ(lateSeen, 1);
    KT_EQ(g_sem[0].Value, 1);  // the late post was carried out before the return
}

// A call that meets a late post at every exit stage is taken up again each
// time from the same stack depth, and keeps its own result throughout.
KT_SCENARIO(RepeatedLatePostsDoNotDeepenTheStack) {
    static int32_t exitStages;
    static uintptr_t firstFrame;
    static bool deeper;
    install(kIrqA, [] { SEMpost(&g_sem[0]); });
    g_shootAt = OS_PROBE_EXIT_STAGE;
    g_shots = 20;
    kt::onProbe([](int32_t point) {
        if (point == OS_PROBE_EXIT_STAGE) {
            const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
            if (exitStages++ == 0) firstFrame = frame;
            if (frame != firstFrame) deeper = true;
        }
        shootOnce(point);
    });
    KT_EQ(SEMwait(&g_sem[0], 0), 1);  // nothing there when the wait ran
    kt::onProbe(nullptr);
    KT_EQ(exitStages, 21);
    KT_EQ(g_sem[0].Value, 20);
    KT_EQ(deeper, false);
}

// Two nested handlers that both post: the outer exit starts one engine run
// that carries the requests out in posting order.
KT_SCENARIO(NestedHandlersPostInOrder) {
    static int engineRuns;
    kt::spawn("x", kWaiterLevel, waitAndTrace<0>);
    kt::spawn("y", kWaiterLevel, waitAndTrace<1>);
    kt::spawn("z", kWaiterLevel, waitAndTrace<2>);
    kt::irqPriority(kIrqA, 0x80);
    kt::irqPriority(kIrqB, 0x40);  // preempts A
    install(kIrqB, [] {
        kt::trace('B');
        SEMpost(&g_sem[1]);
    });
    install(kIrqA, [] {
        kt::trace('A');
        SEMpost(&g_sem[2]);
        kt::irq(kIrqB);  // taken here, inside A
        SEMpost(&g_sem[0]);
        kt::trace('a');
    });
    asWorker([] {
        kt::onProbe([](int32_t point) {
            if (point == OS_PROBE_FINAL_EXIT && G_OStaskNow->Prio == kWorkerLevel) ++engineRuns;
        });
        kt::irq(kIrqA);
        kt::onProbe(nullptr);
        kt::trace('v');
    });
    KT_STREQ(kt::traced(), "ABa321v");
    KT_EQ(engineRuns, 1);
}
