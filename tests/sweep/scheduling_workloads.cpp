// Rotation among tasks of one level: three busy tasks that raise a tick on
// every round, one of them also yielding (a priority change to its own
// level); in the pool set with round-robin slices of one tick. The adversary
// is an extra tick. Every task finishes its rounds and stays at its level.
#include "sweep.h"

#if OS_SET_PRIORITY

namespace {

constexpr int kTasks = 3;
constexpr int kRounds = 4;
constexpr int32_t kLevel = 3;

struct Rotation {
    TaskDesc* tasks[kTasks];
    int rounds[kTasks];
    SemaDesc* done;
} g;

template <int I>
void rotor() {
    for (int i = 0; i < kRounds; ++i) {
        ++g.rounds[I];
        sw::raise(sw::kTickIrq);
        if (I == 0) TSKsetPrio(G_OStaskNow, kLevel);
    }
    SEMpost(g.done);
    TSKsleep(-1);
}

void setup() {
    g.done = sw::newSemaphore();
    const OStaskFct fcts[kTasks] = {rotor<0>, rotor<1>, rotor<2>};
    for (int i = 0; i < kTasks; ++i) {
        g.tasks[i] = sw::spawn("rotor", kLevel, fcts[i], false);
#if OS_TIME_SLICE
        g.tasks[i]->RRmax = 1;
#endif
    }
}

void body() {
    for (TaskDesc* t : g.tasks) TSKresume(t);
    for (int i = 0; i < kTasks; ++i) SEMwait(g.done, -1);
}

const char* check() {
    for (int i = 0; i < kTasks; ++i) {
        if (g.rounds[i] != kRounds) return sw::Text::fresh() << "rotor " << i << " ran " << g.rounds[i] << " rounds";
        if (g.tasks[i]->Prio != kLevel)
            return sw::Text::fresh() << "rotor " << i << " ends at level " << static_cast<long>(g.tasks[i]->Prio);
    }
    return nullptr;
}

SW_WORKLOAD("rotation", setup, body, TIMtick, check);

} // namespace

#endif
