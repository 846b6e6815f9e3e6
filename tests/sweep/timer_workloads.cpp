// Timer services (static set): a periodic entry that posts a semaphore a
// task waits on, and one that stores its growing argument into a word, both
// started and stopped through the engine while the adversary is an extra
// tick. Every firing is one post (taken or still counted), the stored word
// is the last argument, and both entries are off the list after their stop.
#include "sweep.h"

#if OS_TIMER_SERVICES

namespace {

constexpr int kTakes = 3;

struct Timers {
    TimSrvDesc post;   // TsArg counts its firings
    TimSrvDesc store;  // stores TsArg, which grows by one per firing
    intptr_t stored;
    SemaDesc* sem;
    SemaDesc* done;
} g;

void start(TimSrvDesc& e, int32_t delay) { Velkor(RQ_TIMSRV | RQ_OWNER, &e, delay); }
void stop(TimSrvDesc& e) { Velkor(RQ_TIMSRV | RQ_RESET, &e, 0); }

void taker() {
    for (int i = 0; i < kTakes; ++i) SEMwait(g.sem, -1);
    SEMpost(g.done);
    TSKsleep(-1);
}

void setup() {
    g.sem = sw::newSemaphore();
    g.done = sw::newSemaphore();
    g.post.TsObj = g.sem;
    g.post.TsAction = RQ_SIGNAL;
    g.post.TsPeriod = 1;
    g.post.TsArgInc = 1;
    g.store.TsObj = &g.stored;
    g.store.TsAction = TS_ACT_STORE;
    g.store.TsPeriod = 2;
    g.store.TsArg = 1;
    g.store.TsArgInc = 1;
    sw::spawn("taker", 1, taker);
    TSKsleep(1);  // the taker waits for its first post
}

void body() {
    start(g.post, 1);
    start(g.store, 1);
    SEMwait(g.done, -1);
    stop(g.post);
    stop(g.store);
}

const char* check() {
    const long firings = g.post.TsArg;
    if (kTakes + g.sem->Value != firings)
        return sw::Text::fresh() << "the posting entry fired " << firings << " times, " << kTakes << " posts were taken and "
                                 << static_cast<long>(g.sem->Value) << " are left";
    if (g.store.TsArg > 1 && g.stored != g.store.TsArg - 1)
        return sw::Text::fresh() << "the storing entry stored " << static_cast<long>(g.stored) << ", its last argument was "
                                 << static_cast<long>(g.store.TsArg - 1);
    if (g.post.TsPrev || g.store.TsPrev || g_TimSrvList) return "an entry is still listed after its stop";
    return nullptr;
}

SW_WORKLOAD("timer_services", setup, body, TIMtick, check);

} // namespace

#endif
