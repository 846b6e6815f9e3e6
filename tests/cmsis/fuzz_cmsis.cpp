// libFuzzer target: the CMSIS-RTOS layer's message, signal, semaphore,
// priority and time paths over the host port, driven by a script.
//
// The kernel starts once (LLVMFuzzerInitialize); the fuzzing thread becomes
// the driver at kernel level 0, with three worker threads below it. Each
// input byte picks a step: a call by the driver, a call handed to an idle
// worker (which runs when the driver next blocks), a call from an interrupt
// handler (also from one nested in another), letting time pass, or a
// millisecond conversion. Parameters come from the following bytes: Ids
// (valid, NULL, of another kind, of a thread that has ended, of a task the
// layer did not create), millisecond values, signal masks, priorities.
//
// Checked at every step: each result is one the call may give for its Id,
// context and time-out; a failed wait of the driver took exactly its ticks;
// the queue never holds more than it can; a satisfied signal wait returns
// what it asked for; a priority that is accepted is the thread's level.
// Every message is unique: a message is taken at most once, only after it
// was offered, never when its put failed, and each consumer sees each
// producer's messages in order. At the end of an input the driver wakes and
// puts the workers back at their levels and drains everything; every
// accepted message must have come out and every worker must be idle again
// (a wait that nothing ends is a lost wake-up).
#include "Velkor.h"
#include "VelkorHost.h"
#include "cmsis_os.h"

#include <cstdint>
#include <cstring>

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr int kWorkers = 3;
constexpr int kQueueSize = 4;
constexpr int kOuterIrq = 5, kInnerIrq = 6;
constexpr uint32_t kTickUs = OS_TICK_PERIOD_US;

// Message producers and consumers: the driver, the workers, interrupts.
constexpr int kDriver = 0, kIsr = kWorkers + 1, kParties = kWorkers + 2;
constexpr int kSeqLimit = 1 << 12;
inline uintptr_t message(int producer, int seq) { return static_cast<uintptr_t>(producer) << 12 | seq; }

enum class Msg : uint8_t { None, InFlight, Accepted, Refused, Got, GotInFlight };
Msg g_Msg[kParties][kSeqLimit];
int g_NextSeq[kParties];
int g_LastSeen[kParties][kParties];  // [consumer][producer]: last sequence taken

// Millisecond values for waits that may last (the driver's end by
// themselves; workers may also wait for ever).
constexpr uint32_t kDriverMs[] = {0, 1, 2, 3, 7, 8, 12, 25, 100};
constexpr uint32_t kWorkerMs[] = {0, 1, 2, 3, 7, 25, 100, osWaitForever};
constexpr int32_t kSignals[] = {0, 1, 2, 3, 0x40000000, 0x7FFFFFFF, -1, INT32_MIN, 0x10, 0x11};
constexpr int32_t kPriorities[] = {osPriorityIdle, osPriorityLow,     osPriorityBelowNormal, osPriorityNormal,
                                   osPriorityAboveNormal, osPriorityHigh, osPriorityRealtime, 4, -4,
                                   INT32_MAX, INT32_MIN, 0x7FFFFFFC, -0x7FFFFFFD};

osMessageQDef(fuzzQ, kQueueSize, uint32_t);
osSemaphoreDef(fuzzSem);
osMessageQId g_Q;
osSemaphoreId g_Sem;

enum class Op : uint8_t { Idle, Put, Get, SignalWait, SemWait };

struct Worker {
    SemaDesc go;  // private: the driver hands it a call
    osThreadId id;
    osPriority base;
    volatile bool busy;
    Op op;
    uint32_t ms;
    uintptr_t msg;
    int32_t signals;
    osStatus status;
    osEvent event;
    int32_t count;
};
Worker g_Workers[kWorkers];

void workerMain(void const* argument) {
    Worker& w = g_Workers[reinterpret_cast<uintptr_t>(argument)];
    for (;;) {
        SEMwait(&w.go, -1);
        switch (w.op) {
        case Op::Put: w.status = osMessagePut(g_Q, w.msg, w.ms); break;
        case Op::Get: w.event = osMessageGet(g_Q, w.ms); break;
        case Op::SignalWait: w.event = osSignalWait(w.signals, w.ms); break;
        case Op::SemWait: w.count = osSemaphoreWait(g_Sem, w.ms); break;
        case Op::Idle: break;
        }
        w.busy = false;
    }
}

void endedMain(void const*) {}

osThreadDef(workerMain, osPriorityHigh, kWorkers, 1024);
osThreadDef(endedMain, osPriorityLow, 1, 1024);
osThreadId g_Ended;
TaskDesc* g_Foreign;  // the start-up task: a task, but not a CMSIS thread

// ---- the script ----

struct Script {
    const uint8_t* at;
    const uint8_t* end;
    bool more() const { return at < end; }
    uint8_t byte() { return at < end ? *at++ : 0; }
    template <typename T, size_t N>
    T pick(const T (&table)[N]) {
        return table[byte() % N];
    }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w = w << 8 | byte();
        return w;
    }
};

uint32_t now() { return static_cast<uint32_t>(G_OStimCnt); }

// The tick count of a millisecond value: nearest tick, osWaitForever apart.
int64_t expectedTicks(uint32_t ms) {
    if (ms == osWaitForever) return -1;
    const uint64_t ticks = (static_cast<uint64_t>(ms) * 2000 + kTickUs) / (2 * kTickUs);
    return ticks > INT32_MAX ? INT32_MAX : static_cast<int64_t>(ticks);
}

int32_t heldMessages() {
    int32_t n = g_Q->MbxRd - 1 - g_Q->MbxWr;
    return n < 0 ? n + g_Q->MbxSize + 1 : n;
}

uintptr_t offer(int producer) {
    int& seq = g_NextSeq[producer];
    check(seq < kSeqLimit);
    g_Msg[producer][seq] = Msg::InFlight;
    return message(producer, seq++);
}

void putAnswered(uintptr_t msg, bool accepted) {
    Msg& m = g_Msg[msg >> 12][msg & (kSeqLimit - 1)];
    if (m == Msg::GotInFlight) {
        check(accepted);  // taken, so it was put
        m = Msg::Got;
    } else {
        check(m == Msg::InFlight);
        m = accepted ? Msg::Accepted : Msg::Refused;
    }
}

void taken(int consumer, uintptr_t msg) {
    const int producer = static_cast<int>(msg >> 12), seq = static_cast<int>(msg & (kSeqLimit - 1));
    check(producer < kParties && seq < g_NextSeq[producer]);
    Msg& m = g_Msg[producer][seq];
    check(m == Msg::InFlight || m == Msg::Accepted);
    m = m == Msg::InFlight ? Msg::GotInFlight : Msg::Got;
    check(seq > g_LastSeen[consumer][producer]);
    g_LastSeen[consumer][producer] = seq;
}

void putResult(osStatus s, uint32_t ms, bool isr) {
    if (isr)
        check(s == osOK || s == osErrorResource);
    else
        check(s == osOK || s == (ms == 0 ? osErrorResource : osErrorTimeoutResource));
}

void getResult(int consumer, const osEvent& e, uint32_t ms) {
    if (e.status == osEventMessage)
        taken(consumer, e.value.v);
    else
        check(e.status == (ms == 0 ? osOK : osEventTimeout));
}

// Checks a wait of the driver: a failure took exactly its ticks, a success
// no more.
void waited(uint32_t start, uint32_t ms, bool failed) {
    const int64_t ticks = expectedTicks(ms), spent = static_cast<uint32_t>(now() - start);
    check(failed ? spent == ticks : spent <= ticks);
}

void driverPut(Script& s) {
    const uint32_t ms = s.pick(kDriverMs);
    const uintptr_t msg = offer(kDriver);
    const uint32_t start = now();
    const osStatus r = osMessagePut(g_Q, msg, ms);
    putResult(r, ms, false);
    waited(start, ms, r != osOK);
    putAnswered(msg, r == osOK);
}

void driverGet(Script& s) {
    const uint32_t ms = s.pick(kDriverMs);
    const uint32_t start = now();
    const osEvent e = osMessageGet(g_Q, ms);
    getResult(kDriver, e, ms);
    waited(start, ms, e.status != osEventMessage);
}

// ---- interrupts ----

struct IsrStep {
    uint8_t kind;
    uint32_t ms;
    int32_t signals;
    int target;
};
IsrStep g_Outer[2], g_Inner[2];
int g_Outers, g_Inners;

osThreadId threadId(int target);
int32_t signalSetExpected(osThreadId id, int32_t signals);

void isrStep(const IsrStep& st) {
    switch (st.kind % 5) {
    case 0: {
        const uintptr_t msg = offer(kIsr);
        const osStatus r = osMessagePut(g_Q, msg, st.ms);
        putResult(r, st.ms, true);
        putAnswered(msg, r == osOK);
        break;
    }
    case 1: getResult(kIsr, osMessageGet(g_Q, st.ms), st.ms); break;
    case 2: {
        const osThreadId id = threadId(st.target);
        const int32_t r = osSignalSet(id, st.signals);
        check(signalSetExpected(id, st.signals) == 0 ? r >= 0 : r == INT32_MIN);
        break;
    }
    case 3: {
        const osStatus r = osSemaphoreRelease(g_Sem);
        check(r == osOK || r == osErrorResource);
        break;
    }
    case 4:
        check(osSignalWait(st.signals, st.ms).status == (st.signals < 0 ? osErrorValue : osErrorISR));
        check(osDelay(st.ms) == osErrorISR);
        check(osThreadSetPriority(threadId(st.target), osPriorityNormal) != osOK);
        check(osSemaphoreWait(g_Sem, st.ms) == -1);
        break;
    }
}

void innerHandler() {
    for (int i = 0; i < g_Inners; ++i) isrStep(g_Inner[i]);
}

void outerHandler() {
    for (int i = 0; i < g_Outers; ++i) {
        isrStep(g_Outer[i]);
        if (i == 0 && g_Inners > 0) OShostRaise(OS_HOST_EXC_IRQ(kInnerIrq));  // preempts this handler
    }
}

IsrStep readIsrStep(Script& s) {
    IsrStep st;
    st.kind = s.byte();
    st.ms = s.pick(kWorkerMs);
    st.signals = s.pick(kSignals);
    st.target = s.byte();
    return st;
}

void raiseInterrupts(Script& s) {
    const uint8_t shape = s.byte();
    g_Outers = 1 + (shape & 1);
    g_Inners = (shape >> 1) % 3;
    for (int i = 0; i < g_Outers; ++i) g_Outer[i] = readIsrStep(s);
    for (int i = 0; i < g_Inners; ++i) g_Inner[i] = readIsrStep(s);
    OShostRaise(OS_HOST_EXC_IRQ(kOuterIrq));
    check(heldMessages() <= kQueueSize);
}

// ---- threads, signals, priorities ----

osThreadId threadId(int target) {
    switch (target % 7) {
    case 0: return nullptr;
    case 1: return g_Ended;
    case 2: return g_Foreign;
    case 3: return reinterpret_cast<osThreadId>(g_Q);  // another kind of object
    default: return g_Workers[target % 7 - 4].id;
    }
}

// 0 when osSignalSet must accept the call.
int32_t signalSetExpected(osThreadId id, int32_t signals) {
    for (const Worker& w : g_Workers)
        if (id == w.id) return signals < 0 ? INT32_MIN : 0;
    return INT32_MIN;
}

void driverSignalSet(Script& s) {
    const osThreadId id = threadId(s.byte());
    const int32_t signals = s.pick(kSignals);
    const int32_t r = osSignalSet(id, signals);
    check(signalSetExpected(id, signals) == 0 ? r >= 0 : r == INT32_MIN);
}

void driverSetPriority(Script& s) {
    const osThreadId id = threadId(s.byte());
    const int32_t priority = s.byte() & 0x80 ? static_cast<int8_t>(s.byte()) : s.pick(kPriorities);
    const osStatus r = osThreadSetPriority(id, static_cast<osPriority>(priority));
    bool worker = false;
    for (const Worker& w : g_Workers) worker |= id == w.id;
    const int64_t level = 3 - static_cast<int64_t>(priority);
    if (!worker)
        check(r == (id == g_Ended ? osErrorResource : osErrorParameter));
    else if (level < 0 || level >= OS_LEVELS)
        check(r == osErrorValue);
    else
        check(r == osOK && id->Prio == level);
}

void driverSemaphore(Script& s) {
    const uint8_t b = s.byte();
    const int32_t max = os_semaphore_def_fuzzSem.max;
    if (b & 1) {
        const bool full = g_Sem->Value >= max;
        check(osSemaphoreRelease(g_Sem) == (full ? osErrorResource : osOK));
    } else {
        const int32_t r = osSemaphoreWait(g_Sem, 0);
        check(r >= 0 && r <= max && g_Sem->Value <= max);
    }
}

void badIds(Script& s) {
    const uint8_t b = s.byte();
    osMessageQId wrong = b & 1 ? nullptr : reinterpret_cast<osMessageQId>(g_Sem);
    check(osMessagePut(wrong, 1, 0) == osErrorParameter);
    check(osMessageGet(wrong, 0).status == osErrorParameter);
    check(osSemaphoreRelease(b & 2 ? nullptr : reinterpret_cast<osSemaphoreId>(g_Q)) == osErrorParameter);
}

void conversion(Script& s) {
    const uint32_t ms = s.word();
    check(OSmsToTicks(ms) == expectedTicks(ms));
}

// Hands a call to an idle worker; it runs when the driver next blocks.
void handToWorker(Script& s, Op op) {
    Worker& w = g_Workers[s.byte() % kWorkers];
    const uint32_t ms = s.pick(kWorkerMs);
    const int32_t signals = s.pick(kSignals);
    if (w.busy) return;
    w.op = op;
    w.ms = ms;
    w.signals = signals;
    if (op == Op::Put) w.msg = offer(static_cast<int>(&w - g_Workers) + 1);
    w.busy = true;
    SEMpost(&w.go);
}

// The results of the workers' calls that have returned.
void collect() {
    for (Worker& w : g_Workers) {
        if (w.busy || w.op == Op::Idle) continue;
        const int consumer = static_cast<int>(&w - g_Workers) + 1;
        switch (w.op) {
        case Op::Put:
            putResult(w.status, w.ms, false);
            putAnswered(w.msg, w.status == osOK);
            break;
        case Op::Get: getResult(consumer, w.event, w.ms); break;
        case Op::SignalWait:
            if (w.signals < 0)
                check(w.event.status == osErrorValue);
            else if (w.event.status == osEventSignal)
                check(w.signals != 0 ? w.event.value.signals == w.signals
                                     : w.event.value.signals > 0);
            else
                check(w.event.status == (w.ms == 0 ? osOK : osEventTimeout));
            break;
        case Op::SemWait:
            // The tokens seen, or 1 for a token that came while it waited.
            check(w.count >= 0 && (w.count <= os_semaphore_def_fuzzSem.max || w.count == 1));
            break;
        case Op::Idle: break;
        }
        w.op = Op::Idle;
    }
}

void letTimePass(uint32_t ms) {
    const uint32_t start = now();
    check(osDelay(ms) == osEventTimeout);
    check(static_cast<uint32_t>(now() - start) == expectedTicks(ms));
}

// Ends every wait and takes every message; afterwards every accepted message
// has come out and every worker is idle.
void takeAll() {
    osEvent e;
    while ((e = osMessageGet(g_Q, 0)).status == osEventMessage) taken(kDriver, e.value.v);
    check(e.status == osOK);
}

void drain() {
    // A worker at the level of "Idle" never runs: "Idle" never yields.
    for (Worker& w : g_Workers) check(osThreadSetPriority(w.id, w.base) == osOK);
    for (int round = 0; round < 8; ++round) {
        collect();
        takeAll();
        bool busy = false;
        for (Worker& w : g_Workers) {
            if (!w.busy) continue;
            busy = true;
            if (w.op == Op::Get && g_Q->Sema.Waiters != nullptr) {
                const uintptr_t msg = offer(kDriver);
                putAnswered(msg, osMessagePut(g_Q, msg, 0) == osOK);
            }
            if (w.op == Op::SignalWait) osSignalSet(w.id, 0x7FFFFFFF);
            if (w.op == Op::SemWait && g_Sem->Waiters != nullptr) SEMpost(g_Sem);
        }
        if (!busy) {
            collect();
            takeAll();
            for (int p = 0; p < kParties; ++p)
                for (int i = 0; i < g_NextSeq[p]; ++i) check(g_Msg[p][i] == Msg::Got || g_Msg[p][i] == Msg::Refused);
            return;
        }
        letTimePass(100);
    }
    check(false);  // a worker still waits: its wake-up was lost
}

void startInput(Script& s) {
    std::memset(g_Msg, 0, sizeof g_Msg);
    std::memset(g_NextSeq, 0, sizeof g_NextSeq);
    std::memset(g_LastSeen, 0xFF, sizeof g_LastSeen);
    g_Q = osMessageCreate(osMessageQ(fuzzQ), nullptr);
    g_Sem = osSemaphoreCreate(osSemaphore(fuzzSem), s.byte() % 4);
    check(g_Q != nullptr && g_Sem != nullptr);
    for (Worker& w : g_Workers) {
        const int32_t wasEnabled = OSintCtrl(0);
        w.id->EvtPend = w.id->EvtRcv = 0;  // flags left by the last input
        OSintCtrl(wasEnabled);
    }
}

} // namespace

extern "C" void IdleTask(void) {
    for (;;) OShostRaise(OS_HOST_EXC_SYSTICK);  // time passes only while every thread waits
}

extern "C" void TIMcallBack(void) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    OSstart();
    g_Foreign = G_OStaskNow;
    TSKsetPrio(G_OStaskNow, 0);
    G_OSisrTbl[0] = TIMtick;
    G_OSisrTbl[kOuterIrq + 1] = outerHandler;
    G_OSisrTbl[kInnerIrq + 1] = innerHandler;
    OShostSetPriority(OS_HOST_EXC_IRQ(kOuterIrq), 2);
    OShostSetPriority(OS_HOST_EXC_IRQ(kInnerIrq), 1);
    OSintCtrl(1);
    const osPriority levels[kWorkers] = {osPriorityHigh, osPriorityNormal, osPriorityLow};
    for (int i = 0; i < kWorkers; ++i) {
        Worker& w = g_Workers[i];
        w.go.Name = "go";
        w.base = levels[i];
        w.id = osThreadCreate(osThread(workerMain), reinterpret_cast<void*>(static_cast<uintptr_t>(i)));
        check(w.id != nullptr && osThreadSetPriority(w.id, w.base) == osOK);
    }
    g_Ended = osThreadCreate(osThread(endedMain), nullptr);
    osDelay(5);  // the workers reach their first wait; endedMain returns
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Script s{data, data + size};
    startInput(s);
    while (s.more()) {
        switch (s.byte() % 13) {
        case 0: driverPut(s); break;
        case 1: driverGet(s); break;
        case 2: handToWorker(s, Op::Put); break;
        case 3: handToWorker(s, Op::Get); break;
        case 4: handToWorker(s, Op::SignalWait); break;
        case 5: handToWorker(s, Op::SemWait); break;
        case 6: raiseInterrupts(s); break;
        case 7: driverSignalSet(s); break;
        case 8: driverSetPriority(s); break;
        case 9: driverSemaphore(s); break;
        case 10: letTimePass(s.pick(kDriverMs)); break;
        case 11: badIds(s); break;
        case 12: conversion(s); break;
        }
        collect();
        check(heldMessages() <= kQueueSize);
    }
    drain();
    return 0;
}
