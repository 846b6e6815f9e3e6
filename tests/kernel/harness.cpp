// The parts of the scenario harness that are the same on every processor:
// the registry, the trace, the hooks and the application hooks of the kernel.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"
#include "Velkor_check.h"
#include "static_task.h"

namespace {
// The registry is a singly linked list kept in source order; g_last always points at the link to
// fill next: first g_first, then the next field of the last scenario added, so appending needs no
// walk.
kt::Scenario* g_first;
kt::Scenario** g_last = &g_first;
kt::ProbeFn g_probe;
kt::StepFn g_step;
kt::IdleFn g_idle;
kt::TickFn g_tick;
bool g_idleReturns;
// Holds at most 511 traced characters plus the terminator; characters beyond that are dropped
// without notice.
char g_trace[512];
unsigned g_traceLen;
} // namespace

kt::Scenario* kt::scenarios() { return g_first; }

kt::Registrar::Registrar(Scenario* s) {
    *g_last = s;  // registration order is source order
    g_last = &s->next;
}

void kt::onProbe(ProbeFn fn) { g_probe = fn; }
void kt::onStep(StepFn fn) { g_step = fn; }
void kt::onIdle(IdleFn fn) { g_idle = fn; }
void kt::onTick(TickFn fn) { g_tick = fn; }
void kt::idleReturns() { g_idleReturns = true; }

void kt::ticks(int n) {
    for (int i = 0; i < n; ++i) tick();
}

void kt::trace(char c) {
    // The + 1 keeps room for the terminating NUL, which is rewritten after every character, so
    // traced() is always a valid string.
    if (g_traceLen + 1 < sizeof g_trace) {
        g_trace[g_traceLen++] = c;
        g_trace[g_traceLen] = '\0';
    }
}

void kt::traceText(const char* s) {
    while (*s) trace(*s++);
}

const char* kt::traced() { return g_trace; }

void kt::traceClear() {
    g_traceLen = 0;
    g_trace[0] = '\0';
}

#if OS_ALLOC == OS_ALLOC_STATIC
namespace {
// The static set has twelve descriptors and stacks, never given back, so the thirteenth spawn in
// one run halts the system.
constexpr int kStaticTasks = 12;
TaskDesc g_tasks[kStaticTasks];
kt::TaskStack g_stacks[kStaticTasks];
int g_taskCount;
} // namespace

TaskDesc* kt::spawn(const char* name, int32_t level, OStaskFct fct, bool autostart) {
    if (g_taskCount == kStaticTasks) OShalt();
    const int i = g_taskCount++;
    return staticTask(&g_tasks[i], g_stacks[i], name, level, fct, autostart);
}
#else
TaskDesc* kt::spawn(const char* name, int32_t level, OStaskFct fct, bool autostart) {
    return TSKcreate(name, level, 1024, fct, autostart ? 1 : 0);
}
#endif

MboxDesc* kt::newMailbox(int32_t size) {
#if OS_NAMED_OBJECTS
    return MBX__open(nullptr, size);
#else
    // Without named objects, four mailboxes with 16-entry rings are handed out in turn; a fifth
    // call halts.
    static MboxDesc boxes[4];
    static intptr_t rings[4][16];
    static int used;
    if (used == 4) OShalt();
    MboxDesc* m = &boxes[used];
    m->MbxBuf = rings[used++];
    m->Sema.Name = G_OSnoName;
    m->Name = G_OSnoName;
    m->MbxSize = size;
    m->MbxRd = 0;
    m->MbxWr = size;
    OS_CHECK_TRACK_MBOX(m);
    return m;
#endif
}

// Every hook is null until set, so an unhooked test point does nothing.
extern "C" void OSprobe(int32_t point) {
    if (g_probe) g_probe(point);
}

extern "C" void OSprobeStep(const char* step, int32_t rqst) {
    if (g_step) g_step(step, rqst);
}

// Loops until idleReturns() is called; with no idle hook each round raises a tick, so time moves
// on whenever Idle runs.
extern "C" void IdleTask(void) {
    while (!g_idleReturns) {
        if (g_idle)
            g_idle();
        else
            kt::tick();
    }
}

extern "C" void TIMcallBack(void) {
    if (g_tick) g_tick();
}
