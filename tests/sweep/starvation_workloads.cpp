// Starvation protection (pool set), the adversary being an extra tick in
// both workloads:
//   starve_switch_in  the tick on which the head's raise comes due while the
//                     program has set its ceiling below its own level, so it
//                     ends the head's turn: wherever it lands, a head that the
//                     tick found in a head state must end off the queue
//   starve_turn       a starving task joins, is raised until it runs, and its
//                     budget and its next raise run out on the same tick; it
//                     is never raised above its ceiling, and it is off the
//                     queue once it waits
#include "sweep.h"

#if OS_ANTI_STARVE

namespace {

constexpr int32_t kHeadLevel = 7;

struct Starve {
    TaskDesc* head;
    SemaDesc* done;
    bool turnEnded;  // the adversary's tick found the head with its raise due
    int32_t stateSeen;
} g;

void headTask() {
    SEMpost(g.done);
    TSKsleep(-1);
}

void setup() {
    g.done = sw::newSemaphore();
    g.head = sw::spawn("head", kHeadLevel, headTask, false);
    g.head->StrvWait = 1;  // the first tick after it becomes head raises it
}

// The head joins the queue, gets its ceiling set below its level, and is
// switched in when "A&E" waits.
void body() {
    TSKresume(g.head);
    g.head->StrvPrio = kHeadLevel + 1;
    SEMwait(g.done, -1);
}

void adversary() {
    g.stateSeen = g.head->StrvState;
    g.turnEnded = g_StrvList == g.head && (g.stateSeen == STRV_HEAD || g.stateSeen == STRV_RAN) && g_StrvHoldCnt == 1 &&
                  g.head->StrvOrig < g.head->StrvPrio;
    TIMtick();
}

const char* check() {
    if (g.turnEnded && (g.head->StrvState != STRV_OUT || g_StrvList != nullptr))
        return sw::Text::fresh() << "the head's restore was lost: the tick found it in state " << static_cast<long>(g.stateSeen)
                                 << " with its raise due and its ceiling below its level, and it ends in state "
                                 << static_cast<long>(g.head->StrvState) << " at level " << static_cast<long>(g.head->Prio)
                                 << (g_StrvList == g.head ? ", still the head" : "");
    if (g.done->Value != 0) return sw::Text::fresh() << "the done semaphore holds " << static_cast<long>(g.done->Value) << " tokens";
    return nullptr;
}

SW_WORKLOAD("starve_switch_in", setup, body, adversary, check);

// ---- a whole turn ----

constexpr int kRounds = 8;
constexpr int32_t kBusyLevel = 6;

struct Turn {
    TaskDesc* busy;     // keeps the starving task from running; never queued
    TaskDesc* starved;
    int rounds[2];
    SemaDesc* done;
} t;

template <int I>
void ticker() {
    for (int i = 0; i < kRounds; ++i) {
        ++t.rounds[I];
        sw::raise(sw::kTickIrq);
    }
    SEMpost(t.done);
    TSKsleep(-1);
}

void turnSetup() {
    t.done = sw::newSemaphore();
    t.busy = sw::spawn("busy", kBusyLevel, ticker<0>, false);
    t.busy->StrvPrio = kBusyLevel;
    t.starved = sw::spawn("starved", kHeadLevel, ticker<1>, false);
    t.starved->StrvWait = 2;  // raised every second tick
    t.starved->StrvRun = 2;   // the budget ends on the tick of its third raise
}

void turnBody() {
    TSKresume(t.busy);
    TSKresume(t.starved);
    SEMwait(t.done, -1);
    SEMwait(t.done, -1);
}

const char* turnCheck() {
    TSKsleep(1);  // the task that posted last goes to sleep too
    for (int i = 0; i < 2; ++i)
        if (t.rounds[i] != kRounds) return sw::Text::fresh() << "ticker " << i << " ran " << t.rounds[i] << " rounds";
    TaskDesc* s = t.starved;
    if (s->Prio < s->StrvPrio)
        return sw::Text::fresh() << "the starved task is at level " << static_cast<long>(s->Prio) << ", above its ceiling "
                                 << static_cast<long>(s->StrvPrio);
    if (s->StrvState != STRV_OUT || t.busy->StrvState != STRV_OUT || g_StrvList != nullptr)
        return sw::Text::fresh() << "a waiting task is still on the starvation queue (state " << static_cast<long>(s->StrvState)
                                 << ")";
    if (t.busy->Prio != kBusyLevel) return sw::Text::fresh() << "the busy task ends at level " << static_cast<long>(t.busy->Prio);
    return nullptr;
}

SW_WORKLOAD("starve_turn", turnSetup, turnBody, TIMtick, turnCheck);

} // namespace

#endif
