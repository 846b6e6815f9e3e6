// Nested handlers on the same objects: the body raises the outer device
// interrupt twice; SysTick, of better priority, lands at every offset of
// each outer handler (and of the dispatcher's entry and exit around it, the
// deferred engine run and the reader's wake-up). Both handlers take a
// message from one mailbox with the interrupt-side MBXget, put a message
// into a second mailbox that a reader task waits on, and post a semaphore.
#include "sweep.h"

namespace {

enum Sender { kTask, kOuter, kInner };
enum Receiver { kOuterGot, kInnerGot, kRingLeft, kReaderGot };
const char* const kSenderNames[] = {"A&E", "outer handler", "inner handler", "-"};
const char* const kReceiverNames[] = {"outer handler", "inner handler", "the ring", "the reader"};

constexpr int kPreloaded = 6;

struct Nested {
    MboxDesc* from;  // preloaded, read by both handlers
    MboxDesc* to;    // written by both handlers, read by the reader task
    SemaDesc* tokens;
    sw::Ledger got;   // messages taken from `from`
    sw::Ledger sent;  // messages through `to`
    int seq[3];
    int posts[3];  // per handler: an increment is no atomic step
} g;

void reader() {
    for (;;) {
        intptr_t msg;
        if (MBXget(g.to, &msg, -1) == 0) g.sent.received(kReaderGot, msg);
    }
}

// One handler's work: a get, a put and a post.
template <Sender S, Receiver R>
void handler() {
    intptr_t msg;
    if (MBXget(g.from, &msg, 0) == 0) g.got.received(R, msg);
    const int seq = ++g.seq[S];
    g.sent.sent(S, seq);
    MBXput(g.to, sw::Ledger::message(S, seq), 0);
    ++g.posts[S];
    SEMpost(g.tokens);
}

void setup() {
    g.from = sw::newMailbox(8);
    g.to = sw::newMailbox(8);
    g.tokens = sw::newSemaphore();
    for (int i = 1; i <= kPreloaded; ++i) {
        MBXput(g.from, sw::Ledger::message(kTask, i), 0);
        g.got.sent(kTask, i);
    }
    sw::install(sw::kOuterIrq, handler<kOuter, kOuterGot>);
    sw::spawn("reader", 1, reader);
    TSKsleep(1);  // the reader waits on its mailbox
}

void body() {
    sw::raise(sw::kOuterIrq);
    sw::raise(sw::kOuterIrq);
    TSKsleep(1);  // the reader takes what the handlers put
}

const char* check() {
    TSKsleep(1);  // a reader made ready at the end of the body takes its message
    g.got.drain(kRingLeft, g.from);
    if (const char* broken = g.got.verdict(kSenderNames, kReceiverNames)) return broken;
    g.sent.drain(kRingLeft, g.to);
    if (const char* broken = g.sent.verdict(kSenderNames, kReceiverNames)) return broken;
    const int posts = g.posts[kOuter] + g.posts[kInner];
    if (g.tokens->Value != posts)
        return sw::Text::fresh() << "the semaphore holds " << static_cast<long>(g.tokens->Value) << " tokens after "
                                 << posts << " posts";
    return nullptr;
}

SW_WORKLOAD("nested_mailbox", setup, body, (handler<kInner, kInnerGot>), check);

} // namespace
