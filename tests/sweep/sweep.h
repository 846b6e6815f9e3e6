// The interrupt sweep: a workload body runs once per trial with SysTick armed
// to interrupt it after exactly k instructions; the trial then checks the
// invariant checker's verdict (run at the end of every engine call) and the
// workload's ledgers. See sweep.cpp for the trial cycle and docs/sweep.md.
//
// A workload has four parts, run in this order in the task "A&E" (level 0):
//   setup      objects and tasks, before SysTick is armed
//   body       the instructions swept, from its first to its return
//   adversary  the SysTick handler's work when it lands (interrupt context)
//   check      after the body: nullptr when every ledger holds, else what
//              was lost or duplicated
// SysTick is the adversary alone: the workloads' ticks come from kTickIrq,
// whose handler is TIMtick, raised by a body or by the task "Idle" each time
// round its loop (so time advances exactly when every other task is blocked),
// and an adversary that is a tick races them.
#ifndef SWEEP_H
#define SWEEP_H

#include "Velkor.h"

#include <stdint.h>

namespace sw {

struct Workload {
    const char* name;
    void (*setup)();
    void (*body)();
    void (*adversary)();
    const char* (*check)();
    Workload* next;
};

struct Registrar {
    explicit Registrar(Workload* w);
};

// Device interrupts of the workloads; SysTick preempts both.
constexpr int kTickIrq = 20;   // its handler is TIMtick: the bodies' own ticks
constexpr int kOuterIrq = 21;  // the outer handler of the nested workloads
constexpr uint8_t kSysTickPriority = 0x20;
constexpr uint8_t kDevicePriority = 0x40;

void install(int irq, OSisrFct fct);
// Pends device interrupt n; it is taken before the next instruction.
void raise(int irq);
// TIMtick through kTickIrq, n times.
void ticks(int n);

TaskDesc* spawn(const char* name, int32_t level, OStaskFct fct, bool autostart = true);
SemaDesc* newSemaphore();
SemaDesc* newMutex();
MboxDesc* newMailbox(int32_t size);

// Texts: the checks' failure texts (fresh() hands out one static buffer)
// and the image's output lines.
class Text {
public:
    Text& operator<<(const char* s);
    Text& operator<<(long v);
    Text& operator<<(int v) { return *this << static_cast<long>(v); }
    Text& hex(uint32_t v);
    // Ends the text with a newline, for which there is always room.
    const char* line();
    operator const char*() const { return buf_; }
    static Text& fresh();

private:
    static constexpr unsigned kMax = 240;
    char buf_[kMax + 2] = {};
    unsigned len_ = 0;
};

// Messages of several senders through mailboxes: each sender numbers its
// messages 1, 2, ... and each receiver logs what it got. Every message that
// was surely accepted must arrive exactly once; a message that may have been
// dropped (an interrupt's put into a full mailbox) at most once; and each
// receiver sees every sender's messages in increasing order.
class Ledger {
public:
    static constexpr int kSenders = 4;
    static constexpr int kReceivers = 4;
    static constexpr int kLog = 32;

    static intptr_t message(int sender, int seq) { return sender << 8 | seq; }
    // The sender's message seq was surely accepted (sent up to seq) or may be
    // lost (mayLose).
    void sent(int sender, int seq, bool mayLose = false);
    void received(int receiver, intptr_t msg);
    // Messages still in a mailbox count as received by that receiver slot.
    void drain(int receiver, MboxDesc* mbox);
    const char* verdict(const char* const* senderNames, const char* const* receiverNames) const;

private:
    int sureUpTo_[kSenders] = {};
    int sentUpTo_[kSenders] = {};
    intptr_t log_[kReceivers][kLog] = {};
    int count_[kReceivers] = {};
};

} // namespace sw

#define SW_CAT2(a, b) a##b
#define SW_CAT(a, b) SW_CAT2(a, b)
#define SW_WORKLOAD(name, setup, body, adversary, check)                                 \
    static sw::Workload SW_CAT(sw_wl_, __LINE__){name, setup, body, adversary, check, nullptr}; \
    static sw::Registrar SW_CAT(sw_reg_, __LINE__)(&SW_CAT(sw_wl_, __LINE__))

#endif
