// The random driver: one sequence of actions, run on the kernel over the host
// port and on the model side by side, compared after every step.
#ifndef KMODEL_DRIVER_H
#define KMODEL_DRIVER_H

#include <stdint.h>

#include <string>
#include <vector>

namespace model {

// What an interrupt handler does (one of up to three in a handler).
struct IsrOp {
    enum Kind : uint8_t { Tick, SemPost, EvtSet, Resume, Suspend, MbxPut, MbxGet, PrivPost, Count } kind = Tick;
    uint8_t target = 0;  // semaphore, task or mailbox number
    int32_t value = 0;   // bits or message
};

struct Injection {
    int32_t point = 0;       // engine test point (5: inside an interrupt's post); 0 = none
    int32_t occurrence = 1;  // the n-th time the point is passed during the step
    std::vector<IsrOp> ops;
};

// One step, made by whichever task is running when its turn comes.
struct Action {
    enum Kind : uint8_t {
        SemWait, SemWaitBin, SemPost, MtxLock, MtxUnlock, Sleep, SetPrio, Resume, Suspend, EvtSet,
        EvtWaitAll, EvtWaitAny, MbxPut, MbxGet, Schedule, Tick, Irq, TimerStart, TimerStop, Return, Open, PrivPost,
        Create, StkChk, End, Count  // End last: the sets without it draw from the kinds before it
    } kind = Schedule;
    uint8_t target = 0;  // object, task or timer number; Open: which name; Create: name and autostart
    int32_t value = 0;   // time-out, level, bits, message, delay, mailbox size (Open) or free flag (StkChk)
    int32_t value2 = 0;  // time-out of EVTwait and MBXput, stack size of Create; SetPrio: 1 or 2 for a task to its own level
    std::vector<IsrOp> handler;  // Irq: what the handler does
    Injection inject;            // an interrupt raised at an engine test point during the step
};

struct Sequence {
    uint32_t seed = 0;
    std::vector<Action> actions;
};

Sequence generate(uint32_t seed, int length);
std::string describe(const Action& a);

// Runs one sequence in a child process; true when kernel and model agree.
// With verbose set the child prints its trace and the first difference.
bool runChild(const Sequence& s, bool verbose);
// Cuts a failing sequence down to a short one that still fails.
Sequence shrink(const Sequence& s);
// The sequence as a scenario for tests/kernel.
std::string asScenario(const Sequence& s);

}  // namespace model

#endif
