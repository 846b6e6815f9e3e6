// Round-robin time slicing: a slice is counted by the tick and by the task's
// own engine exits, a busy task is rotated at the tick after the one that used
// its slice up, an engine exit once the slice is used up rotates at once
// (unless interrupts are disabled), and a task alone in its level or with
// RRmax 0 is never rotated.
//
// The tasks run at level 2, above the starvation ceiling (3), so that
// starvation protection leaves them alone. A busy task that "never calls the
// kernel" raises one tick per loop with kt::tick(): SysTick arriving at that
// instruction, with the rotation done by the deferred engine run it causes.
#include "harness.h"
#include "ktest.h"
#include "trace_story.h"

#include "Velkor.h"

#if OS_TIME_SLICE

namespace {

constexpr int32_t kLevel = 2;

SemaDesc g_go;     // releases the tasks of a scenario, in their ready order
SemaDesc g_never;  // nobody posts it: a task parks here when its part is done

// Turns of busy tasks: the task that finds another one's turn under way
// writes "<name><ticks it raised> " for that turn.
TaskDesc* g_turnOwner;
int32_t g_turnTicks;

void noteTurn() {
    TaskDesc* self = G_OStaskNow;
    if (g_turnOwner == self) return;
    if (g_turnOwner) {
        kt::trace(g_turnOwner->Name[0]);
        kt::traceNum(g_turnTicks);
        kt::trace(' ');
    }
    g_turnOwner = self;
    g_turnTicks = 0;
}

void busy() {
    SEMwait(&g_go, -1);
    for (;;) {
        noteTurn();
        ++g_turnTicks;
        kt::tick();
    }
}

// Lets every task created so far run up to its first wait.
void letThemBlock() { TSKsleep(1); }

} // namespace

// Released together, each starts its turn inside its own wait call (no count
// at the switch-in), so every turn is 101 ticks: the tick that brings the
// count to 100 does not rotate, the next one does.
KT_SCENARIO(RoundRobinThreeBusyTasksTakeTurnsOf101Ticks) {
    kt::spawn("a", kLevel, busy);
    kt::spawn("b", kLevel, busy);
    kt::spawn("c", kLevel, busy);
    letThemBlock();
    for (int i = 0; i < 3; ++i) SEMpost(&g_go);
    TSKsleep(650);  // six whole turns, "a" is in its third when this wakes
    KT_STORY("a101 b101 c101 a101 b101 c101 ");
    KT_EQ(g_turnOwner->Name[0], 'a');
}

namespace exits {
void rotated() {
    kt::trace('s');
    kt::tick();
    kt::tick();  // count 3 = RRmax: the tick does not rotate, but any exit would
    const int32_t was = OSintCtrl(0);
    OSschedule();
    kt::trace('d');
    SEMpost(&g_go);  // nobody waits: only an engine exit
    kt::trace('d');
    OSintCtrl(was);
    kt::trace('e');
    OSschedule();  // interrupts enabled: rotated at this exit
    kt::trace('x');
    SEMwait(&g_never, -1);
}
void peer() {
    kt::trace('Y');
    SEMwait(&g_never, -1);
}
} // namespace exits

// "x" starts in a later tick than its creation, so its first engine exit
// (the start) is charged a count; two ticks use its slice of 3 up. Exits with
// interrupts disabled never rotate; the first exit with them enabled does.
KT_SCENARIO(RoundRobinEngineExitRotatesOnlyWithInterruptsEnabled) {
    kt::ticks(5);
    TaskDesc* x = kt::spawn("x", kLevel, exits::rotated, false);
    x->RRmax = 3;
    TSKresume(x);
    kt::spawn("Y", kLevel, exits::peer);
    TSKsleep(20);
    KT_STORY("sddeYx");
}

namespace preempt {
SemaDesc g_wake;
void better() {
    for (;;) {
        SEMwait(&g_wake, -1);
        kt::trace('H');
    }
}
void sliced() {
    SEMwait(&g_go, -1);
    for (int i = 0; i < 3; ++i) {
        kt::trace('x');
        kt::tick();
    }
    SEMpost(&g_wake);  // "H" runs before this returns
    for (int i = 0; i < 7; ++i) {
        kt::trace('x');
        kt::tick();
    }
    SEMwait(&g_never, -1);
}
void peer() {
    SEMwait(&g_go, -1);
    kt::trace('Y');
    SEMwait(&g_never, -1);
}
} // namespace preempt

// A task preempted by a better one keeps its count: with a slice of 5 it is
// rotated at its sixth tick, three before and three after the preemption.
KT_SCENARIO(RoundRobinPreemptedTaskKeepsItsCount) {
    kt::spawn("H", kLevel - 1, preempt::better);
    TaskDesc* x = kt::spawn("x", kLevel, preempt::sliced, false);
    x->RRmax = 5;
    TSKresume(x);
    kt::spawn("Y", kLevel, preempt::peer);
    letThemBlock();
    SEMpost(&g_go);
    SEMpost(&g_go);
    TSKsleep(30);
    KT_STORY("xxxHxxxYxxxx");
}

namespace never {
void unsliced() {
    for (int i = 0; i < 300; ++i) kt::tick();
    kt::trace('X');
    kt::traceNum(static_cast<int32_t>(G_OStaskNow->RRcnt));
    SEMwait(&g_never, -1);
}
void peer() {
    kt::trace('Y');
    SEMwait(&g_never, -1);
}
void alone() {
    for (int i = 0; i < 50; ++i) {
        kt::tick();
        OSschedule();
    }
    kt::trace('Z');
    kt::traceNum(static_cast<int32_t>(G_OStaskNow->RRcnt));
    SEMwait(&g_never, -1);
}
} // namespace never

// RRmax 0: three slices' worth of ticks with a peer ready in the same level,
// never rotated, and the count stays 0.
KT_SCENARIO(RoundRobinZeroSliceNeverRotated) {
    TaskDesc* x = kt::spawn("X", kLevel, never::unsliced, false);
    x->RRmax = 0;
    TSKresume(x);
    kt::spawn("Y", kLevel, never::peer);
    TSKsleep(310);
    KT_STORY("X0Y");
}

// Alone in its level a task is never rotated, by the tick or at its exits;
// its count stops at RRmax (a rotation would have restarted it at 0).
KT_SCENARIO(RoundRobinTaskAloneInItsLevelNeverRotated) {
    TaskDesc* z = kt::spawn("Z", kLevel, never::alone, false);
    z->RRmax = 1;
    TSKresume(z);
    kt::spawn("Y", kLevel + 1, never::peer);  // ready below it the whole time
    TSKsleep(60);
    KT_STORY("Z1Y");
}

#endif
