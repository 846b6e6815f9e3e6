// An executable model of the request engine: plain sequential code over plain
// containers, written from the documented behaviour of the engine and its
// services, not from kernel/. The driver (driver.cpp) runs the same random
// sequence on the real kernel and on this model and compares them after every
// step.
//
// Lists are vectors in list order (first element = head). A task's engine call
// that is switched away is kept as an explicit record on that task's call
// stack and resumed where it stopped; a deferred engine run started by an
// interrupt is pushed on the interrupted task's stack.
#ifndef KMODEL_MODEL_H
#define KMODEL_MODEL_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "Velkor_cfg.h"

namespace model {

constexpr int kNone = -1;

// The engine's test points, numbered as the kernel's.
enum ProbePoint : int32_t { kPassHead = 1, kPassEnd = 2, kExitStage = 3, kFinalExit = 4, kInsidePost = 5 };

// What a request's object argument designates.
struct Ref {
    enum Kind : uint8_t { None, Task, Obj, Timer } kind = None;
    int id = kNone;
    static Ref task(int t) { return {Task, t}; }
    static Ref obj(int o) { return {Obj, o}; }
    static Ref timer(int e) { return {Timer, e}; }
};

struct Obj {
    enum Kind : uint8_t { Sema, Mutex, Mbox, Priv } kind = Sema;
    bool exists = true;  // false: a number kept for an object not created yet
    std::string name;
    std::vector<int> waiters;  // tasks, first waiter first
    int owner = kNone;
    int32_t value = 0;
    int privOf = kNone;  // Priv: its task
    // Mailbox ring: size+1 words, indices counting down.
    std::vector<intptr_t> ring;
    int32_t size = 0, rd = 0, wr = 0;
};

struct PostEntry {
    int32_t rqst = 0;
    Ref obj;
    intptr_t arg = 0;
};

struct Call {
    enum Pc : uint8_t { Start, AfterSwitch, AfterFinal };
    int32_t rqst = 0;
    Ref obj, task;
    intptr_t arg = 0;
    bool fromPost = false;
    int postRd = 0;
    int cand = kNone;
    int32_t result = 0;
    Pc pc = Start;
    bool deferred = false;  // its result goes to no caller: a deferred run, TSKstart's calls
    PostEntry again;        // a mailbox put carried out again in the next pass, before any post
    bool againFromPost = false;
};

struct Task {
    std::string name;
    int priv = kNone;
    int blocked = kNone;  // object id; kNone = ready
    int32_t prio = 0, prioBase = 0;
    int32_t suspRqst = 0;
    uint32_t evtPend = 0, evtRcv = 0, evtAND = 0, evtOR = 0;
    intptr_t mbxMsg = 0;
    bool listed = false;  // on the time-out list
    int32_t toutExpiry = 0, timedOut = 0;
    uint32_t rrCnt = 0, rrMax = 0;
    int32_t rrTick = 0;
    int32_t strvState = 0, strvOrig = 0, strvPrio = 0, strvRun = 0, strvWait = 0;
    std::vector<int> owned;  // held mutexes, chain head first
    int32_t stackBytes = 0;  // as rounded for the set; 0 = no stack information
    bool started = false;
    std::vector<Call> calls;
    // What the task does at thread level when its outermost call returns,
    // for services made of several calls; it may push the next call.
    std::function<void(int32_t result)> then;
};

struct TimerEntry {
    bool listed = false;
    Ref obj;
    int storeWord = kNone;  // TS_ACT_STORE target
    intptr_t arg = 0, argInc = 0;
    int32_t action = 0, period = 0, expiry = 0;
};

// One interrupt handler: what it does, given the model to act on. The same
// description drives the kernel side in the driver.
using Handler = std::function<void()>;

class Model {
public:
    std::vector<Task> tasks;
    std::vector<Obj> objs;
    std::vector<std::vector<int>> ready;  // per level
    std::vector<int> timeouts;            // time-out list in order
    std::vector<int> strv;                // starvation queue, head first
    std::vector<TimerEntry> timers;
    std::vector<int> timerList;
    // Creation lists, newest first (sets with named objects).
    std::vector<int> taskList, semaList, mutexList, mboxList;
    std::vector<intptr_t> storeWords;      // words written by TS_ACT_STORE
    std::vector<intptr_t> callLog;         // arguments of TS_ACT_CALL
    PostEntry queue[OS_POST_QUEUE];
    int postRd = 0, postWrt = 0;
    int32_t state[5] = {0, 1, 0, 0, 0};
    int now = kNone;  // running task
    int idle = kNone;
    int endedObj = kNone;  // the object ended tasks wait on (static set); kNone: no task ends
    int32_t tick = 0;
    int32_t toutChkBusy = 0, timSrvChkBusy = 0;
    int32_t strvHoldCnt = 0, strvRunCnt = 0, strvTick = 0;
    bool halted = false;
    std::string notes;  // broken links seen when reading the kernel; empty in the model

    // Engine test points: called with the point; return a handler to raise there, or nullptr.
    std::function<const Handler*(int point)> probe;

    // ---- what a task at thread level does ----
    // A kernel call by the running task; returns when some task (maybe
    // another) continues at thread level: that task is `now`, and its result
    // is in `finished` (-1: it starts its task function).
    // `discard`: the call's result is not delivered (TSKstart's wait after the task function returned).
    void call(int32_t rqst, Ref obj, intptr_t arg, bool discard = false);
    // Starts a call without running it (from a Task::then).
    void push(int32_t rqst, Ref obj, intptr_t arg);
    // An interrupt taken in thread mode while the running task is at thread level.
    void interrupt(const Handler& h);
    int32_t finished = 0;

    // ---- interrupt-side services (inside a Handler) ----
    void post(int32_t rqst, Ref obj, intptr_t arg);
    void timTick();
    int32_t isrMbxGet(int mbx, intptr_t* msg);

    // ---- creation and look-up, done by the caller while it holds the kernel mutex ----
    // A new dormant task with its Priv as object `privObj`; returns its number.
    int createTask(const std::string& name, int32_t level, int32_t stackBytes, int privObj);
    // The object of that name and kind on its list, or kNone.
    int findObject(const std::string& name, Obj::Kind kind) const;
    // A new semaphore, mutex or mailbox (of `size` messages) as object `o`.
    void createObject(int o, const std::string& name, Obj::Kind kind, int32_t size);
    // TSKgetID of a name: the newest task of that name, or kNone.
    int findTask(const std::string& name) const;
    // TSKstkChk.
    int32_t stackCheck(int t, bool free) const;

    int levels() const { return OS_LEVELS; }
    bool isReady(int t) const { return tasks[t].blocked == kNone; }
    bool mbxFull(const Obj& m) const { return m.rd == m.wr; }
    bool mbxEmpty(const Obj& m) const { return wrapDown(m, m.rd) == m.wr; }

private:
    int32_t wrapDown(const Obj& m, int32_t i) const { return i - 1 < 0 ? m.size : i - 1; }
    Obj& objOf(Ref r);
    int taskOf(Ref r) const;
    bool postPending(const Call& c) const { return c.postRd != postWrt; }
    bool refillQueued(const Call& c, int mbx) const;
    void cancelQueuedRefills(const Call& c, int mbx);
    void putAgain(Call& c);
    void moveWriterIn(Call& c, Obj& m);
    void runTask();
    bool runInterrupt(const Handler& h);  // true: a deferred run is due
    void startDeferredRun();
    // One engine call from its resume point; false when it switched away or
    // started a nested run (the scheduler continues elsewhere).
    bool resume(int t);
    void runPasses(Call& c);
    void pass(Call& c);
    void stepTimerService(Call& c);
    void stepMbxPut(Call& c);
    void stepMbxGet(Call& c);
    void stepResume(Call& c);
    void stepEnd(Call& c);
    void stepSignal(Call& c);
    void stepWait(Call& c);
    void stepEventSet(Call& c);
    void stepTimeOutCheck(Call& c);
    void stepTimeOutRemove(Call& c);
    void stepTimeOutInsert(Call& c);
    void stepPrioPrelude(Call& c, bool posted);
    void stepListMove(Call& c);
    void stepStarve(Call& c);
    void stepOwner(Call& c);
    void requestLevel(Call& c, int t, int32_t level);
    void unlinkReady(Call& c, int t);
    void insertReady(Call& c, int t);
    void insertWait(int t, int o);
    bool eventTest(const Task& t) const;
    void storeInRing(Obj& m, intptr_t msg);
    bool roundRobinCheck(Call& c);
    void countSlice(Task& t);
    void switchInCount(int k);
    void deferredSuspension(Call& c);
    void timerInsert(int e);
    void timerRemove(int e);
    void strvLeave(int t);
    void strvJoin(int t);
};

}  // namespace model

#endif
