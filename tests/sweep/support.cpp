// Objects, tasks, interrupts and ledgers of the sweep's workloads, in every
// option set (the static set has no TSKcreate and no named objects: its
// descriptors are built the way the CMSIS-RTOS layer builds them, and the
// checker is told about them).
#include "sweep.h"

#include "Velkor_check.h"
#include "../kernel/static_task.h"

#include <armv7m/core.h>

namespace {

#if OS_ALLOC == OS_ALLOC_STATIC
// Each spawned task takes the next descriptor and its own stack; a seventh spawn halts.
constexpr int kStaticTasks = 6;
TaskDesc g_tasks[kStaticTasks];
kt::TaskStack g_stacks[kStaticTasks];
int g_taskCount;

constexpr int kStaticSemas = 4;
SemaDesc g_semas[kStaticSemas];
int g_semaCount;

constexpr int kStaticMboxes = 3;
constexpr int kMboxWords = 40;
MboxDesc g_mboxes[kStaticMboxes];
intptr_t g_mboxRing[kStaticMboxes][kMboxWords];
int g_mboxCount;

// Descriptors are handed out in order and never returned; a fifth semaphore or mutex halts. The
// start value tells them apart: 0 for a semaphore, 1 for a free mutex.
SemaDesc* staticSema(int32_t value) {
    if (g_semaCount == kStaticSemas) OShalt();
    SemaDesc* s = &g_semas[g_semaCount++];
    s->Name = G_OSnoName;
    s->Value = value;
    return s;
}
#endif

} // namespace

// Slot 0 of G_OSisrTbl holds the SysTick entry set in main, so device interrupt n sits at slot n +
// 1.
void sw::install(int irq, OSisrFct fct) {
    G_OSisrTbl[irq + 1] = fct;
    armv7m::setIrqPriority(irq, kDevicePriority);
    armv7m::enableIrq(irq);
}

void sw::raise(int irq) { armv7m::pendIrq(irq); }

void sw::ticks(int n) {
    for (int i = 0; i < n; ++i) raise(kTickIrq);
}

#if OS_ALLOC == OS_ALLOC_STATIC
TaskDesc* sw::spawn(const char* name, int32_t level, OStaskFct fct, bool autostart) {
    if (g_taskCount == kStaticTasks) OShalt();
    const int i = g_taskCount++;
    return kt::staticTask(&g_tasks[i], g_stacks[i], name, level, fct, autostart);
}

SemaDesc* sw::newSemaphore() { return staticSema(0); }
SemaDesc* sw::newMutex() { return staticSema(1); }

// Any size up to 39 passes the check against the 40 words of a ring. MbxWr starts at size, not at
// 0, and the checker is told about the mailbox since the static set has no named objects.
MboxDesc* sw::newMailbox(int32_t size) {
    if (g_mboxCount == kStaticMboxes || size + 1 > kMboxWords) OShalt();
    MboxDesc* m = &g_mboxes[g_mboxCount];
    m->MbxBuf = g_mboxRing[g_mboxCount++];
    m->Sema.Name = G_OSnoName;
    m->Name = G_OSnoName;
    m->MbxSize = size;
    m->MbxWr = size;
    OS_CHECK_TRACK_MBOX(m);
    return m;
}

// The kernel mutex of the static set, which programs get from the CMSIS-RTOS layer.
extern "C" SemaDesc* OSstaticMutex(void) {
    // A function-local static, so every call returns the same descriptor, created free with Value
    // 1.
    static SemaDesc mutex{nullptr, nullptr, nullptr, "G_OSmutex", nullptr, 1};
    return &mutex;
}
#else
TaskDesc* sw::spawn(const char* name, int32_t level, OStaskFct fct, bool autostart) {
    return TSKcreate(name, level, 1024, fct, autostart ? 1 : 0);
}
SemaDesc* sw::newSemaphore() { return SEM__open(nullptr, 0); }
SemaDesc* sw::newMutex() { return SEM__open(nullptr, 1); }
MboxDesc* sw::newMailbox(int32_t size) { return MBX__open(nullptr, size); }
#endif

// ---- texts ----

sw::Text& sw::Text::fresh() {
    // There is one shared buffer, so each call wipes the text that any earlier caller got back,
    // including a verdict not yet printed.
    static Text t;
    t.len_ = 0;
    t.buf_[0] = '\0';
    return t;
}

sw::Text& sw::Text::operator<<(const char* s) {
    while (*s && len_ < kMax) buf_[len_++] = *s++;
    buf_[len_] = '\0';
    return *this;
}

sw::Text& sw::Text::operator<<(long v) {
    char d[16];
    int n = 0;
    // The magnitude is taken in unsigned arithmetic, so the most negative long negates without
    // overflow. Digits come out lowest first and are copied back reversed: -42 gives '2', '4', '-'
    // and prints "-42".
    unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
        d[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) d[n++] = '-';
    while (n && len_ < kMax) buf_[len_++] = d[--n];
    buf_[len_] = '\0';
    return *this;
}

sw::Text& sw::Text::hex(uint32_t v) {
    *this << "0x";
    // Always eight digits, highest nibble first: 0x1F prints "0x0000001f".
    for (int shift = 28; shift >= 0; shift -= 4) {
        const char d[2] = {"0123456789abcdef"[(v >> shift) & 15u], 0};
        *this << d;
    }
    return *this;
}

// The newline is written after the text but len_ stays put, so a later append overwrites it.
const char* sw::Text::line() {
    buf_[len_] = '\n';
    buf_[len_ + 1] = '\0';
    return buf_;
}

// ---- the message ledger ----

void sw::Ledger::sent(int sender, int seq, bool mayLose) {
    // Only a message that cannot be dropped raises sureUpTo_. sent(kIsr, 1, true) raises sentUpTo_
    // to 1, so the message may arrive, but its absence is not reported as lost.
    if (!mayLose) sureUpTo_[sender] = seq;
    if (seq > sentUpTo_[sender]) sentUpTo_[sender] = seq;
}

void sw::Ledger::received(int receiver, intptr_t msg) {
    // Messages past kLog are counted but not logged, so verdict can still report the overflow.
    if (count_[receiver] < kLog) log_[receiver][count_[receiver]] = msg;
    ++count_[receiver];
}

// Empties the mailbox without blocking and credits whatever is left to the given receiver.
void sw::Ledger::drain(int receiver, MboxDesc* mbox) {
    intptr_t msg;
    while (MBXget(mbox, &msg, 0) == 0) received(receiver, msg);
}

const char* sw::Ledger::verdict(const char* const* senderNames, const char* const* receiverNames) const {
    Text& t = Text::fresh();
    for (int r = 0; r < kReceivers; ++r) {
        if (count_[r] > kLog) return t << receiverNames[r] << " received more messages than were sent";
        int last[kSenders] = {};
        for (int i = 0; i < count_[r]; ++i) {
            const intptr_t msg = log_[r][i];
            // A message is decoded as its sender above bit 8 and its sequence number in the low
            // byte.
            const int s = static_cast<int>(msg >> 8), seq = static_cast<int>(msg & 0xFF);
            if (s < 0 || s >= kSenders || seq < 1 || seq > sentUpTo_[s])
                return t << receiverNames[r] << " received " << static_cast<long>(msg) << ", which nobody sent";
            // Within one receiver, each sender's numbers must strictly rise, so a repeat or a swap
            // fails here.
            if (seq <= last[s])
                return t << receiverNames[r] << " received " << senderNames[s] << " message " << seq << " after message "
                         << last[s];
            last[s] = seq;
        }
    }
    // The second pass counts each sent message across all receivers: more than one copy fails, and
    // none fails only up to sureUpTo_.
    for (int s = 0; s < kSenders; ++s) {
        for (int seq = 1; seq <= sentUpTo_[s]; ++seq) {
            int times = 0;
            int first = -1, second = -1;
            for (int r = 0; r < kReceivers; ++r)
                for (int i = 0; i < count_[r]; ++i)
                    if (log_[r][i] == message(s, seq)) {
                        ++times;
                        (first < 0 ? first : second) = r;
                    }
            if (times > 1)
                return t << senderNames[s] << " message " << seq << " delivered " << times << " times (to "
                         << receiverNames[first] << " and " << receiverNames[second] << ")";
            if (times == 0 && seq <= sureUpTo_[s]) return t << senderNames[s] << " message " << seq << " was lost";
        }
    }
    return nullptr;
}
