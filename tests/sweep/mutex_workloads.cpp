// A mutex held by a low task while a better one waits for it with a time-out
// (in the pool set the holder inherits the waiter's level); the holder
// releases it about when the waiter's time-out is due, and the adversary is
// an extra tick. Nobody holds the mutex twice, a lock that timed out owns
// nothing, and in the end the mutex is free and both tasks are back at their
// own levels, except that a holder whose waiter timed out while the holder
// itself was blocked keeps the level it inherited.
#include "sweep.h"

namespace {

constexpr int32_t kHolderLevel = 3;
constexpr int32_t kWaiterLevel = 1;

struct Mutexes {
    SemaDesc* mutex;
    SemaDesc* go;
    SemaDesc* done;
    TaskDesc* holder;
    TaskDesc* waiter;
    TaskDesc* inside;  // who is between its lock and its unlock
    const char* broken;
    bool waiterTimedOut;
} g;

void enter(TaskDesc* self) {
    if (g.inside != nullptr && g.broken == nullptr) g.broken = "two tasks hold the mutex at once";
    if (g.mutex->Owner != self && g.broken == nullptr) g.broken = "a task whose lock succeeded is not the mutex's owner";
    g.inside = self;
}

void leave() {
    g.inside = nullptr;
    MTXunlock(g.mutex);
}

void holder() {
    if (MTXlock(g.mutex, -1) == 0) {
        enter(g.holder);
        SEMwait(g.go, -1);
        leave();
    }
    SEMpost(g.done);
    TSKsleep(-1);
}

void waiter() {
    if (MTXlock(g.mutex, 2) == 0) {
        enter(g.waiter);
        leave();
    } else {
        g.waiterTimedOut = true;
        if (g.mutex->Owner == g.waiter && g.broken == nullptr) g.broken = "a lock that timed out left its task owning the mutex";
    }
    SEMpost(g.done);
    TSKsleep(-1);
}

void setup() {
    g.mutex = sw::newMutex();
    g.go = sw::newSemaphore();
    g.done = sw::newSemaphore();
    g.holder = sw::spawn("holder", kHolderLevel, holder);
    g.waiter = sw::spawn("waiter", kWaiterLevel, waiter, false);
    TSKsleep(1);  // the holder has the mutex and waits to be let go
}

void body() {
    TSKresume(g.waiter);
    TSKsleep(1);  // the waiter blocks on the mutex, its time-out due in two ticks
    SEMpost(g.go);
    SEMwait(g.done, -1);
    SEMwait(g.done, -1);
}

const char* check() {
    if (g.broken) return g.broken;
    if (g.mutex->Owner != nullptr || g.mutex->Value != 1)
        return sw::Text::fresh() << "the mutex is not free at the end: Value " << static_cast<long>(g.mutex->Value);
    const bool holderKept = g.waiterTimedOut && OS_INHERITANCE && g.holder->Prio == kWaiterLevel;
    if ((g.holder->Prio != kHolderLevel && !holderKept) || g.waiter->Prio != kWaiterLevel)
        return sw::Text::fresh() << "levels not restored: holder at " << static_cast<long>(g.holder->Prio) << ", waiter at "
                                 << static_cast<long>(g.waiter->Prio) << (g.waiterTimedOut ? ", the waiter's lock timed out" : "");
    if (g.holder->MtxOwned != nullptr || g.waiter->MtxOwned != nullptr) return "a task still has a held-mutex chain";
    return nullptr;
}

SW_WORKLOAD("mutex_timed", setup, body, TIMtick, check);

} // namespace
