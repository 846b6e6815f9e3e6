// Mailbox transfer with blocking on both sides: a producer puts six messages
// into a mailbox of two, a consumer of a worse level takes them, so puts block
// on the full ring and are handed into it by gets, and the consumer ends up
// waiting on the empty ring. The adversary takes a message with the
// interrupt-side MBXget (which may post a refill) and puts one of its own.
#include "sweep.h"

namespace {

enum Sender { kProducer, kIsr };
enum Receiver { kConsumer, kIsrGot, kRing };
const char* const kSenderNames[] = {"producer", "interrupt", "-", "-"};
const char* const kReceiverNames[] = {"consumer", "interrupt", "the ring", "-"};
constexpr int kMessages = 6;

struct Boxes {
    MboxDesc* box;
    SemaDesc* done;
    TaskDesc* producerTask;
    sw::Ledger ledger;
    int putResult;  // the first failing put's result, 0 if none failed
} g;

void producer() {
    for (int i = 1; i <= kMessages; ++i) {
        const int32_t r = MBXput(g.box, sw::Ledger::message(kProducer, i), -1);
        if (r == 0)
            g.ledger.sent(kProducer, i);
        else if (g.putResult == 0)
            g.putResult = r;
    }
    SEMpost(g.done);
    TSKsleep(-1);
}

void consumer() {
    for (;;) {
        intptr_t msg;
        if (MBXget(g.box, &msg, -1) == 0) g.ledger.received(kConsumer, msg);
    }
}

void setup() {
    g.box = sw::newMailbox(2);
    g.done = sw::newSemaphore();
    g.producerTask = sw::spawn("producer", 2, producer, false);
    sw::spawn("consumer", 3, consumer);
}

void body() {
    TSKresume(g.producerTask);
    SEMwait(g.done, -1);
    TSKsleep(1);  // the consumer empties the ring and waits on it
}

void adversary() {
    intptr_t msg;
    if (MBXget(g.box, &msg, 0) == 0) g.ledger.received(kIsrGot, msg);
    g.ledger.sent(kIsr, 1, true);  // dropped if the ring is full when the engine takes it
    MBXput(g.box, sw::Ledger::message(kIsr, 1), 0);
}

const char* check() {
    TSKsleep(1);  // the consumer takes what the adversary handed it
    if (g.putResult != 0) return sw::Text::fresh() << "a put with no time-out returned " << g.putResult;
    g.ledger.drain(kRing, g.box);
    return g.ledger.verdict(kSenderNames, kReceiverNames);
}

SW_WORKLOAD("mailbox_blocking", setup, body, adversary, check);

} // namespace
