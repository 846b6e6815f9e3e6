// Starvation protection (pool set): the adversary is a tick on which the
// head's raise comes due while the program has set its ceiling below its own
// level, so that tick ends the head's turn. Wherever it lands, a head that
// the tick found in a head state must end off the queue, restored.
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

} // namespace

#endif
