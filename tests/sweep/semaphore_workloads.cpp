// Semaphores: a ping-pong between "A&E" and a partner with an extra post
// from the adversary's handler, and waits with time-outs that race the
// adversary's tick. Tokens are conserved: every post is taken exactly once
// or still counted, and a wait that returns 1 took nothing.
#include "sweep.h"

namespace {

const char* tokens(const char* what, long counted, long posted) {
    return sw::Text::fresh() << what << ": " << counted << " tokens taken or left after " << posted << " posts";
}

// ---- ping-pong with an interrupt-side post ----

constexpr int kRounds = 4;

struct PingPong {
    SemaDesc* ping;
    SemaDesc* pong;
    int partnerTook;  // pings the partner took, each answered by a pong
    int pongsTaken;
    int isrPosts;
} pp;

void partner() {
    for (;;) {
        if (SEMwait(pp.ping, -1) == 0) {
            ++pp.partnerTook;
            SEMpost(pp.pong);
        }
    }
}

void pingSetup() {
    pp.ping = sw::newSemaphore();
    pp.pong = sw::newSemaphore();
    sw::spawn("partner", 1, partner);
    TSKsleep(1);  // the partner waits for its first ping
}

void pingBody() {
    for (int i = 0; i < kRounds; ++i) {
        SEMpost(pp.ping);
        if (SEMwait(pp.pong, -1) == 0) ++pp.pongsTaken;
    }
}

void pingAdversary() {
    ++pp.isrPosts;
    SEMpost(pp.ping);
}

const char* pingCheck() {
    TSKsleep(1);  // the partner answers the adversary's ping
    const int pings = kRounds + pp.isrPosts;
    if (pp.partnerTook + pp.ping->Value != pings) return tokens("ping", pp.partnerTook + pp.ping->Value, pings);
    if (pp.pongsTaken + pp.pong->Value != pp.partnerTook) return tokens("pong", pp.pongsTaken + pp.pong->Value, pp.partnerTook);
    if (pp.pongsTaken != kRounds) return sw::Text::fresh() << "A&E took " << pp.pongsTaken << " pongs in " << kRounds << " rounds";
    return nullptr;
}

SW_WORKLOAD("sem_pingpong", pingSetup, pingBody, pingAdversary, pingCheck);

// ---- waits with time-outs racing the tick ----

constexpr int kWaits = 4;
constexpr int kPosts = 2;

struct TimedWaits {
    SemaDesc* sem;
    SemaDesc* done;
    int took;
    int timedOut;
} tw;

void waiter() {
    for (int i = 0; i < kWaits; ++i) {
        if (SEMwait(tw.sem, 2) == 0)
            ++tw.took;
        else
            ++tw.timedOut;
    }
    SEMpost(tw.done);
    TSKsleep(-1);
}

void timedSetup() {
    tw.sem = sw::newSemaphore();
    tw.done = sw::newSemaphore();
    sw::spawn("waiter", 1, waiter);
}

// Uninterrupted, the waiter's first wait is signalled a tick into it, the
// second expires, the third is signalled a tick before it would expire and
// the last expires; the adversary's extra tick shifts any of these.
void timedBody() {
    TSKsleep(1);
    SEMpost(tw.sem);
    TSKsleep(3);
    SEMpost(tw.sem);
    SEMwait(tw.done, -1);
}

const char* timedCheck() {
    if (tw.took + tw.timedOut != kWaits)
        return sw::Text::fresh() << "the waiter's " << kWaits << " waits ended " << tw.took + tw.timedOut << " times";
    if (tw.took + tw.sem->Value != kPosts) return tokens("semaphore", tw.took + tw.sem->Value, kPosts);
    return nullptr;
}

SW_WORKLOAD("sem_timeout", timedSetup, timedBody, TIMtick, timedCheck);

} // namespace
