// The model's engine: one pass in the documented order, the exit stage, the
// interrupt side and the tick. Each step is written as the behaviour reads,
// over vectors in list order; nothing here looks at kernel/.
#include "model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Velkor.h"

namespace model {
namespace {

// Both work through unsigned arithmetic so that wrapping is defined; diff(a, b) >= 0 reads as "a
// is at or after b" even across the wrap, e.g. a = INT32_MIN + 2, b = INT32_MAX gives 3.
int32_t diff(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

// Bits a pass keeps for the next one.
constexpr int32_t kKept = RQ_TOUT_CHECK | ((cfg::inheritance || cfg::antiStarve) ? RQ_PRIO : 0) |
                          (cfg::antiStarve ? RQ_STARVE : 0);

// Timer entry actions; bit 15 set: a one-shot expiry fires nothing.
constexpr int32_t kActCall = 0x7FFF, kActStore = 0x6EEE, kOneShotSpent = 0x8000;

// An inconsistency inside the model ends the process at once rather than letting it drift.
[[noreturn]] void modelFault(const char* what) {
    std::fprintf(stderr, "model: %s\n", what);
    std::abort();
}

// Removes only the first occurrence; an element that is absent means the model's own lists are out
// of step.
void erase(std::vector<int>& v, int x) {
    auto it = std::find(v.begin(), v.end(), x);
    if (it == v.end()) modelFault("unlink of an element that is not listed");
    v.erase(it);
}

}  // namespace

// The id indexes objs without a range check.
Obj& Model::objOf(Ref r) {
    if (r.kind != Ref::Obj) modelFault("object in hand is not an object");
    return objs[r.id];
}

int Model::taskOf(Ref r) const {
    if (r.kind != Ref::Task) modelFault("task in hand is not a task");
    return r.id;
}

// ---- thread level ----

void Model::push(int32_t rqst, Ref obj, intptr_t arg) {
    // Word 2 nonzero keeps runInterrupt from starting a deferred run while this call is in the
    // engine.
    state[2] = 1;
    Call c;
    c.rqst = rqst;
    c.obj = obj;
    c.task = obj;
    c.arg = arg;
    // The call reads posts from the global read index onward, and its candidate starts as the
    // running task.
    c.postRd = postRd;
    c.cand = now;
    tasks[now].calls.push_back(c);
}

void Model::call(int32_t rqst, Ref obj, intptr_t arg, bool discard) {
    push(rqst, obj, arg);
    // A discarded call is treated like a deferred run: runTask reports -1 for it and does not run
    // the task's continuation.
    tasks[now].calls.back().deferred = discard;
    runTask();
}

void Model::interrupt(const Handler& h) {
    // finished stays -1 unless the deferred run ends up returning some task's outermost,
    // non-deferred call.
    finished = -1;
    if (runInterrupt(h)) {
        startDeferredRun();
        runTask();
    }
}

// Runs engine calls until a task's outermost call returns: that task goes on
// at thread level.
void Model::runTask() {
    for (;;) {
        if (halted) return;
        const int t = now;
        if (tasks[t].calls.empty()) return;
        // A false return means the top call has not finished: either `now` moved to another task
        // or a nested deferred run was pushed, and the loop carries on with whatever is now on
        // top.
        if (!resume(t)) continue;
        const Call c = tasks[t].calls.back();
        tasks[t].calls.pop_back();
        // Popping a nested call (a deferred run) resumes the call below it; only emptying the
        // stack ends the loop.
        if (tasks[t].calls.empty()) {
            finished = c.deferred ? -1 : c.result;
            if (tasks[t].then && !c.deferred) {
                auto then = std::move(tasks[t].then);
                tasks[t].then = nullptr;
                then(finished);  // may set `finished` or push the next call
                // The continuation pushed another call for this task, so the engine keeps running
                // it.
                if (!tasks[t].calls.empty()) continue;
            }
            return;
        }
    }
}

// The dispatcher around one handler taken in thread mode.
bool Model::runInterrupt(const Handler& h) {
    // state[0] is the nesting flag: a nested handler restores the outer value, and only the
    // outermost one, with state[1] clear, goes on.
    const int32_t outer = state[0];
    state[0] = 1;
    h();
    state[0] = outer;
    if (outer != 0 || state[1] != 0) return false;
    // In this file only post clears state[1], so a second handler with no post since the last
    // dispatch goes no further.
    state[1] = 1;
    state[4] |= state[3];
    if (state[4] != 0 || state[2] != 0) return false;
    // Claiming word 2 here is what keeps a second deferred run from starting on top of this one.
    state[2] = 1;
    return true;
}

// A request-less call that only drains posts; pushed on the running task's stack, it nests above
// any call that task already has in progress.
void Model::startDeferredRun() {
    Call c;
    c.postRd = postRd;
    c.cand = now;
    c.deferred = true;
    tasks[now].calls.push_back(c);
}

// ---- one engine call ----

bool Model::resume(int t) {
    // A resumable state machine: pc records where the call stopped when it handed control to
    // another task or to a nested run, and the depth lets the call be found again.
    const size_t depth = tasks[t].calls.size() - 1;
    Call* c = &tasks[t].calls[depth];
    switch (c->pc) {
    case Call::Start:
        break;
    case Call::AfterSwitch:
        // Other tasks may have consumed posts while this one was switched out, so its read index
        // catches up with the global one.
        c->postRd = postRd;
        goto afterSwitch;
    case Call::AfterFinal:
        goto afterFinal;
    }
loop:
    // Passes run only when there is a request of the call's own or an unread post.
    if (c->rqst != 0 || postPending(*c)) runPasses(*c);
    if (halted) return false;
    if constexpr (cfg::timeSlice)
        if (roundRobinCheck(*c)) goto loop;
    postRd = c->postRd;
    if constexpr (cfg::antiStarve)  // a head that is already running counts as switched in
        if (c->cand == now && tasks[c->cand].strvState == STRV_HEAD) switchInCount(c->cand);
    // The call parks at AfterSwitch on the old task's stack and control moves to the candidate;
    // runTask then resumes the new task's top call.
    if (c->cand != now) {
        if constexpr (cfg::antiStarve) switchInCount(c->cand);
        c->pc = Call::AfterSwitch;
        now = c->cand;
        if (!tasks[now].started) {  // TSKstart: word 2 cleared, then OSschedule
            tasks[now].started = true;
            state[2] = 1;  // TSKstart clears word 2, its OSschedule sets it again
            startDeferredRun();
        }
        return false;
    }
afterSwitch:
    // This may turn the call into a wait on the task's own Priv, setting rqst so the check below
    // loops.
    deferredSuspension(*c);
    // Opens the window in which a handler's arrival is recorded through state[3] into state[4].
    state[4] = 0;
    state[3] = 1;
    if (c->rqst != 0 || postPending(*c)) {
        c->cand = now;
        goto loop;
    }
    // Word 2 is still set here, so runInterrupt cannot claim a deferred run; if it does, the model
    // itself is inconsistent.
    if (const Handler* h = probe ? probe(kExitStage) : nullptr)
        if (runInterrupt(*h)) modelFault("deferred run inside an engine run");
    // timedOut is 1 for a wait that expired and 0 when a signal or event removed the task, so an
    // expired wait reports one more than its result.
    c->result += tasks[now].timedOut;
    tasks[now].timedOut = 0;
    // With words 2 and 3 clear, a handler from here on may start a deferred run, as the final
    // probe below checks.
    state[2] = 0;
    state[3] = 0;
    if (const Handler* h = probe ? probe(kFinalExit) : nullptr) {
        if (runInterrupt(*h)) {  // a deferred run below the engine's last instructions
            c->pc = Call::AfterFinal;
            startDeferredRun();
            return false;
        }
    }
afterFinal:
    // The stack may have grown since c was taken, reallocating the vector, so the pointer is taken
    // again by index.
    c = &tasks[t].calls[depth];
    // A handler came during the window: word 2 is claimed again and the engine loops for its
    // posts.
    if (state[4] != 0) {
        state[2] = 1;
        c->cand = now;
        goto loop;
    }
    return true;
}

void Model::runPasses(Call& c) {
    for (;;) {
        pass(c);
        if (halted) return;
        if (c.rqst != 0) continue;
        // While the timer service reports a due entry, another check is issued, so every due timer
        // fires in this run.
        if (cfg::timerServices && timSrvChkBusy != 0) {
            c.rqst = RQ_TIMSRV;
            continue;
        }
        if (!postPending(c) && c.again.rqst == 0) return;
    }
}

// One pass takes a single request, from the call itself, its again entry or the next post, and
// runs it through the stages in fixed order; each stage clears its bit and may set bits that later
// stages in the same pass act on.
void Model::pass(Call& c) {
    if (const Handler* h = probe ? probe(kPassHead) : nullptr)
        if (runInterrupt(*h)) modelFault("deferred run inside an engine run");
    const bool ownWork = c.rqst != 0;
    // A put held over by putAgain runs before any further post.
    if (c.rqst == 0 && c.again.rqst != 0) {
        c.rqst = c.again.rqst;
        c.obj = c.again.obj;
        c.arg = c.again.arg;
        c.fromPost = c.againFromPost;
        c.again.rqst = 0;
    }
    // Entries with rqst 0 (cancelled refills, the time-slice nudge) are consumed without effect
    // and the next one is read.
    while (c.rqst == 0 && postPending(c)) {
        const PostEntry& e = queue[c.postRd];
        c.arg = e.arg;
        c.rqst = e.rqst;
        c.obj = e.obj;
        c.task = e.obj;
        c.fromPost = true;
        c.postRd = (c.postRd + 1) % OS_POST_QUEUE;
    }
    // True when the request came from the queue or the again entry rather than from the call;
    // stepPrioPrelude uses it to drop stale raises.
    const bool posted = !ownWork && c.rqst != 0;
    // The timer service can replace rqst with a timer's own action, which the stages below then
    // carry out in this pass.
    if (cfg::timerServices && (c.rqst & RQ_TIMSRV)) stepTimerService(c);
    // At most one of put, get and resume runs per pass; each may leave RQ_SIGNAL or RQ_WAIT for
    // the next group.
    if (c.rqst & RQ_MBX_PUT)
        stepMbxPut(c);
    else if (c.rqst & RQ_MBX_GET)
        stepMbxGet(c);
    else if (c.rqst & RQ_RESUME)
        stepResume(c);

    if (c.rqst & RQ_SIGNAL)
        stepSignal(c);
    else if (c.rqst & RQ_WAIT)
        stepWait(c);
    else if (c.rqst & RQ_EVENT)
        stepEventSet(c);
    else if (c.rqst == RQ_TOUT_CHECK)
        stepTimeOutCheck(c);

    // Time-out list work follows the semaphore stage, which is where the remove and insert bits
    // are set.
    if (c.rqst & RQ_TOUT_REMOVE)
        stepTimeOutRemove(c);
    else if (c.rqst & RQ_TOUT_INSERT)
        stepTimeOutInsert(c);

    if (cfg::setPriority && (c.rqst & RQ_PRIO)) stepPrioPrelude(c, posted);
    if (c.rqst & (RQ_TO_WAIT | RQ_TO_READY)) stepListMove(c);
    if (cfg::antiStarve && (c.rqst & RQ_STARVE)) stepStarve(c);
    if (c.rqst & RQ_OWNER) stepOwner(c);
    // Bits outside kKept are dropped; kept ones leave rqst nonzero, so runPasses runs another pass
    // for them.
    c.rqst &= kKept;
    if (const Handler* h = probe ? probe(kPassEnd) : nullptr)
        if (runInterrupt(*h)) modelFault("deferred run inside an engine run");
}

// ---- semaphores and list moves ----

// Wake the first waiter, or count up. An unlock by a task that does not
// hold the mutex, or of a free one, is refused: 1, nothing changes.
void Model::stepSignal(Call& c) {
    // An unlock refused through a post reports nothing, as only a task's own call carries a
    // result.
    Obj& o = objOf(c.obj);
    if ((c.rqst & RQ_OWNER) && o.owner != now) {
        if (!c.fromPost) c.result = 1;
        c.rqst &= ~(RQ_OWNER | RQ_SIGNAL);
        return;
    }
    // The first waiter, if any, is the task the list move and owner stages act on.
    c.task = o.waiters.empty() ? Ref{} : Ref::task(o.waiters.front());
    // A negative count, left by a nested lock (see stepWait), rises by one with no change of
    // owner.
    if (o.value < 0) {
        o.value += 1;
        c.rqst &= ~RQ_OWNER;
    } else if (!o.waiters.empty()) {
        c.rqst |= RQ_TO_READY;
        // The woken waiter comes off the time-out list with RQ_RESET, which clears timedOut, so
        // its wait reports success.
        if (tasks[o.waiters.front()].listed) c.rqst |= RQ_TOUT_REMOVE | RQ_RESET;
    } else {
        // Unlocking a held mutex with no waiters raises 0 to 1 and keeps the owner stage, which,
        // having no waiter, clears the owner; a count saturates at INT32_MAX.
        if (o.value != 0) c.rqst &= ~RQ_OWNER;
        if (o.value != INT32_MAX) o.value += 1;
    }
    c.rqst &= ~RQ_SIGNAL;
}

// Take a count, or block the running task.
void Model::stepWait(Call& c) {
    Task& r = tasks[now];
    c.task = Ref::task(now);
    Obj& o = objOf(c.obj);
    bool eventMet = false;
    if (c.rqst & RQ_EVENT) {
        // When the event condition holds, the count is treated as 1, so the wait succeeds without
        // blocking.
        eventMet = eventTest(r);
        if (eventMet) {
            r.evtRcv = r.evtPend;
            r.evtPend = 0;
            r.evtAND = 0;
        }
    }
    const int32_t value = eventMet ? 1 : o.value;
    // The owner locking again succeeds even at 0: the count goes 0 to -1, and the matching unlock
    // raises it back.
    if (value >= 1 || o.owner == now) {
        int32_t v = value - 1;
        // A binary wait takes everything: a count of 5 becomes 4 and then 0.
        if ((c.rqst & RQ_RESET) && v >= 1) v = 0;
        if (c.rqst & RQ_OWNER) {
            c.rqst &= ~RQ_OWNER;
            o.owner = now;
            // The mutex joins the owned list, at its front, only on the first lock (v == 0).
            if (v == 0) r.owned.insert(r.owned.begin(), static_cast<int>(&o - objs.data()));
        }
        o.value = v;
    } else if (c.arg == 0) {
        c.result = 1;
        c.rqst &= ~RQ_OWNER;
    } else {
        c.rqst |= RQ_TO_WAIT;
        if (c.arg >= 1) c.rqst |= RQ_TOUT_INSERT;
    }
    // evtAND stays nonzero only while the task waits, which stepEventSet and stepResume test.
    if (!(c.rqst & RQ_TO_WAIT)) r.evtAND = 0;
    c.rqst &= ~(RQ_EVENT | RQ_WAIT | RQ_RESET);
}

// The candidate changes only when the removed task was both its level's head and the candidate:
// the next task of that level, or else the head of the first nonempty higher-numbered level; with
// none found it is unchanged.
void Model::unlinkReady(Call& c, int t) {
    std::vector<int>& level = ready[tasks[t].prio];
    const bool first = !level.empty() && level.front() == t;
    erase(level, t);
    if (!first || c.cand != t) return;
    if (!level.empty()) {
        c.cand = level.front();
        return;
    }
    for (int l = tasks[t].prio + 1; l < levels(); ++l) {
        if (!ready[l].empty()) {
            c.cand = ready[l].front();
            return;
        }
    }
}

void Model::insertReady(Call& c, int t) {
    Task& task = tasks[t];
    task.blocked = kNone;
    std::vector<int>& level = ready[task.prio];
    const bool empty = level.empty();
    level.push_back(t);
    // An arrival becomes the candidate only when its level was empty and better (lower) than the
    // candidate's; joining a nonempty level puts it at the back.
    if (empty && task.prio < tasks[c.cand].prio) c.cand = t;
    // A task that enters the ready list starts a fresh slice.
    if constexpr (cfg::timeSlice) task.rrCnt = 0;
}

// Better level first; arrival order within a level.
void Model::insertWait(int t, int o) {
    std::vector<int>& w = objs[o].waiters;
    // It goes before the first strictly worse waiter, so equals stay in arrival order: levels [2,
    // 3] plus a new 3 gives [2, 3, new].
    auto it = std::find_if(w.begin(), w.end(), [&](int x) { return tasks[t].prio < tasks[x].prio; });
    w.insert(it, t);
    tasks[t].blocked = o;
}

void Model::stepListMove(Call& c) {
    const int t = taskOf(c.task);
    Task& task = tasks[t];
    const bool wasReady = task.blocked == kNone;
    const int wasBlockedOn = task.blocked;
    const Ref into = c.obj;  // the object in hand before the level change names the owner step's mutex
    if (wasReady)
        unlinkReady(c, t);
    else
        erase(objs[wasBlockedOn].waiters, t);

    // The level changes while the task is off every list, so it is re-inserted under the new one.
    if (c.rqst & RQ_PRIO) {
        const int32_t level = static_cast<int32_t>(c.arg);
        task.prio = level;
        // PRIO with RESET is a change of the base level; the owner stage later in this pass
        // recomputes the level due, for this task as holder of its first owned mutex, or for the
        // holder of the mutex it waits on.
        if (cfg::inheritance && (c.rqst & RQ_RESET)) {
            task.prioBase = level;
            if (!task.owned.empty()) {
                c.obj = Ref::obj(task.owned.front());
                c.rqst |= RQ_OWNER | RQ_SIGNAL;
            } else if (!wasReady && objs[wasBlockedOn].owner != kNone) {
                c.obj = Ref::obj(wasBlockedOn);
                c.rqst |= RQ_OWNER | RQ_SIGNAL;
            }
            if (cfg::antiStarve && task.strvState != STRV_OUT) {
                task.strvState = STRV_LEAVE;
                task.strvOrig = level;
            }
        }
    }

    if (c.rqst & RQ_TO_READY) {
        insertReady(c, t);
    } else {
        // A queued task that starts to wait goes back to its own level first.
        if (cfg::antiStarve && wasReady && task.strvState != STRV_OUT && task.prio != task.strvOrig)
            task.prio = task.strvOrig;
        if (into.kind != Ref::Obj) modelFault("a task waits on no object");
        insertWait(t, into.id);
    }
    c.rqst &= ~(RQ_RESET | RQ_TO_WAIT | RQ_TO_READY | RQ_PRIO);
    // Every list move is followed by the starvation stage for the same task.
    if constexpr (cfg::antiStarve) c.rqst |= RQ_STARVE;
}

// ---- time-outs ----

void Model::stepTimeOutCheck(Call& c) {
    // One expired task is handled per pass; RQ_TOUT_CHECK is kept, so the next pass checks again,
    // and once nothing is due rqst and toutChkBusy drop to 0, letting the tick post a new check.
    c.rqst = 0;
    if (!timeouts.empty() && diff(tick, tasks[timeouts.front()].toutExpiry) >= 0) {
        c.task = Ref::task(timeouts.front());
        c.rqst = RQ_TOUT_REMOVE | RQ_TOUT_CHECK;
    }
    toutChkBusy = c.rqst;
}

void Model::stepTimeOutInsert(Call& c) {
    const int t = taskOf(c.task);
    Task& task = tasks[t];
    // Expiries wrap through add and are compared with diff.
    task.toutExpiry = add(tick, static_cast<int32_t>(c.arg));
    // Preset to 1; only a removal with RQ_RESET clears it, so an expiry leaves it set.
    task.timedOut = 1;
    task.listed = true;
    // The last inserted of equal expiries comes first.
    auto it = std::find_if(timeouts.begin(), timeouts.end(),
                           [&](int x) { return diff(tasks[x].toutExpiry, task.toutExpiry) >= 0; });
    // Expiries [5, 7] with a new 5 become [new, 5, 7].
    timeouts.insert(it, t);
    c.rqst &= ~(RQ_TOUT_INSERT | RQ_RESET);
}

void Model::stepTimeOutRemove(Call& c) {
    const int t = taskOf(c.task);
    Task& task = tasks[t];
    // Removing a task that is not listed changes nothing.
    if (task.listed) {
        erase(timeouts, t);
        task.listed = false;
        if (c.rqst & RQ_RESET)
            task.timedOut = 0;
        else
            task.evtAND = 0;
        if (task.blocked != kNone) {
            c.obj = Ref::obj(task.blocked);
            c.rqst |= RQ_TO_READY;
            // A waiter that left a held mutex by expiry sends the owner stage to the holder, whose
            // inherited level is then recomputed without this waiter.
            if (objs[task.blocked].owner != kNone) {
                c.rqst |= RQ_OWNER;
                if (task.timedOut == 1) c.rqst |= RQ_SIGNAL;
            }
        }
    }
    c.rqst &= ~(RQ_TOUT_REMOVE | RQ_TOUT_INSERT | RQ_RESET);
}

// ---- mutex ownership and levels ----

void Model::requestLevel(Call& c, int t, int32_t level) {
    // RQ_PRIO is in kKept whenever inheritance or anti-starvation is on, so the change survives
    // the pass end and the next pass's prelude performs it.
    c.rqst |= RQ_PRIO;
    c.task = Ref::task(t);
    c.arg = level;
    // A task in the starvation list is marked to leave it, with the new level as its own.
    if (cfg::antiStarve && tasks[t].strvState != STRV_OUT) {
        tasks[t].strvState = STRV_LEAVE;
        tasks[t].strvOrig = level;
    }
}

// t is the task to take the mutex: the woken waiter, or with RQ_SIGNAL the current holder again;
// if t is ready or none, ownership passes and the old holder's level is recomputed as the best of
// its base and the first waiters of every mutex it still holds; if t still waits, the holder
// inherits t's level when better.
void Model::stepOwner(Call& c) {
    Obj& m = objOf(c.obj);
    const int mutex = c.obj.id;
    const int p = m.owner;
    int t = c.task.kind == Ref::Task ? c.task.id : kNone;
    c.rqst &= ~RQ_OWNER;
    if (c.rqst & RQ_SIGNAL) {
        c.rqst &= ~RQ_SIGNAL;
        t = p;
    }
    if (t == kNone || isReady(t)) {
        if (p != kNone) erase(tasks[p].owned, mutex);
        m.owner = kNone;
        if (t != kNone) {
            m.owner = t;
            tasks[t].owned.insert(tasks[t].owned.begin(), mutex);
        }
        if (cfg::inheritance && t != kNone && p != kNone) {
            int32_t due = tasks[p].prioBase;
            for (int q : tasks[p].owned)
                if (!objs[q].waiters.empty()) due = std::min(due, tasks[objs[q].waiters.front()].prio);
            if (due != tasks[p].prio) requestLevel(c, p, due);
        }
    } else if (cfg::inheritance && m.owner != kNone && tasks[t].prio < tasks[m.owner].prio) {
        requestLevel(c, m.owner, tasks[t].prio);
    }
}

void Model::stepPrioPrelude(Call& c, bool posted) {
    const int t = taskOf(c.task);
    // A raise posted by the tick is stale once its task waits or is no longer the head.
    if (cfg::antiStarve && posted && c.rqst == RQ_PRIO &&
        (!isReady(t) || strv.empty() || strv.front() != t)) {
        c.rqst = 0;
        return;
    }
    // A ready task is re-queued at the back of its new level; a waiting one is re-inserted on the
    // same object under its new level.
    c.obj = tasks[t].blocked == kNone ? Ref{} : Ref::obj(tasks[t].blocked);
    c.rqst |= isReady(t) ? RQ_TO_READY : RQ_TO_WAIT;
}

// ---- events, resume and suspend ----

bool Model::eventTest(const Task& t) const {
    // True when every AND bit is pending or any OR bit is: AND 0b011 with pending 0b001 and OR 0
    // is false; with evtAND 0 it is always true.
    return (t.evtAND & ~t.evtPend) == 0 || (t.evtPend & t.evtOR) != 0;
}

void Model::stepEventSet(Call& c) {
    c.rqst = 0;
    const int t = taskOf(c.task);
    Task& task = tasks[t];
    // Bits accumulate in evtPend whether or not the task waits for them.
    task.evtPend |= static_cast<uint32_t>(c.arg);
    c.obj = Ref::obj(task.priv);
    // Only a task waiting on its own Priv in an event wait is woken; every pending bit is
    // delivered and cleared at once.
    if (task.blocked == task.priv && task.evtAND != 0 && eventTest(task)) {
        task.evtRcv = task.evtPend;
        task.evtPend = 0;
        task.evtAND = 0;
        c.rqst = RQ_TO_READY;
        if (task.listed) c.rqst |= RQ_TOUT_REMOVE | RQ_RESET;
    }
}

// The end of a task (RQ_RESUME with RQ_TOUT_REMOVE, static set): off the
// time-out list, then the list move onto the object of ended tasks, which
// nothing signals. Refused (1, nothing changed) for "Idle", a task that
// holds a mutex and one that has ended.
void Model::stepEnd(Call& c) {
    const int t = taskOf(c.task);
    Task& task = tasks[t];
    c.rqst = 0;
    // Each refused case returns with rqst 0, so nothing else happens in the pass.
    if (t == idle || !task.owned.empty() || task.blocked == endedObj) {
        if (!c.fromPost) c.result = 1;
        return;
    }
    if (task.listed) {
        erase(timeouts, t);
        task.listed = false;
    }
    task.timedOut = 0;
    task.evtAND = 0;
    task.suspRqst = 0;
    // The list move takes the task off its ready level or object and parks it on the ended tasks'
    // object.
    c.obj = Ref::obj(endedObj);
    c.rqst = RQ_TO_WAIT;
}

void Model::stepResume(Call& c) {
    // The end shares the resume bit; it is recognised only when an object for ended tasks exists.
    if (endedObj != kNone && (c.rqst & RQ_TOUT_REMOVE)) return stepEnd(c);
    const int t = taskOf(c.task);
    Task& task = tasks[t];
    // RQ_RESET marks a suspend, its absence a resume.
    const bool suspend = (c.rqst & RQ_RESET) != 0;
    c.obj = Ref::obj(task.priv);
    // A task waiting on its own Priv with no event wait and no time-out is suspended: a resume
    // signals the Priv to ready it and a suspend does nothing; otherwise a suspend is only
    // recorded for deferredSuspension, and a resume cancels one.
    const bool dormant = task.blocked == task.priv && task.evtAND == 0 && !task.listed;
    if (dormant) {
        task.suspRqst = 0;
        c.rqst = suspend ? 0 : RQ_SIGNAL;
    } else {
        task.suspRqst = suspend ? 1 : 0;
        c.rqst = 0;
    }
}

void Model::deferredSuspension(Call& c) {
    Task& r = tasks[now];
    // The suspension waits while the task is in an event wait or holds a mutex.
    if (r.suspRqst != 1 || r.evtAND != 0 || !r.owned.empty()) return;
    r.suspRqst = 0;
    r.timedOut += c.result;
    c.result = 0;
    // The Priv count is zeroed so that the wait blocks.
    objs[r.priv].value = 0;
    c.rqst = RQ_WAIT;
    c.obj = Ref::obj(r.priv);
    c.task = Ref::task(now);
    c.arg = -1;
    c.fromPost = false;
}

// ---- mailboxes ----

void Model::storeInRing(Obj& m, intptr_t msg) {
    m.ring[m.wr] = msg;
    // The ring has size + 1 slots and is written downward: with size 3, wr runs 3, 2, 1, 0, 3.
    m.wr = m.wr - 1 < 0 ? m.size : m.wr - 1;
}

// An interrupt handler's get posts a refill for every slot it frees while a
// writer waits, so writers may wait on a ring with room, even an empty one,
// but only while a refill for that mailbox is queued; a get never starts to
// wait while one is queued (it cancels those with no writer to move). Waiters
// on an empty ring are readers exactly when no refill for it is queued.
bool Model::refillQueued(const Call& c, int mbx) const {
    // Only unread entries, from this call's read index to the write index, are searched.
    for (int i = c.postRd; i != postWrt; i = (i + 1) % OS_POST_QUEUE)
        if (queue[i].rqst == (RQ_MBX_GET | RQ_RESET) && queue[i].obj.kind == Ref::Obj && queue[i].obj.id == mbx) return true;
    return false;
}

void Model::cancelQueuedRefills(const Call& c, int mbx) {
    for (int i = c.postRd; i != postWrt; i = (i + 1) % OS_POST_QUEUE)
        if (queue[i].rqst == (RQ_MBX_GET | RQ_RESET) && queue[i].obj.kind == Ref::Obj && queue[i].obj.id == mbx)
            queue[i].rqst = 0;
}

// A put that let a waiting writer go first runs again in the next pass.
void Model::putAgain(Call& c) {
    // runPasses runs another pass while an again entry is set, and the next pass takes it before
    // any post.
    c.again = PostEntry{RQ_MBX_PUT, c.obj, c.arg};
    c.againFromPost = c.fromPost;
}

// The first waiting writer's message goes into the ring and the writer is readied.
void Model::moveWriterIn(Call& c, Obj& m) {
    storeInRing(m, tasks[m.waiters.front()].mbxMsg);
    // The semaphore stage in this same pass then wakes that writer.
    c.rqst = RQ_SIGNAL;
}

void Model::stepMbxPut(Call& c) {
    c.rqst = 0;
    Obj& m = objOf(c.obj);
    // A posted put carries its message in arg; a task's put takes the message from its mbxMsg.
    const intptr_t msg = c.fromPost ? c.arg : tasks[now].mbxMsg;
    // On a full ring a posted message is dropped, a put with time-out 0 returns 1, and any other
    // put blocks with c.arg as its time-out.
    if (mbxFull(m)) {
        if (c.fromPost) {
            // dropped
        } else if (c.arg == 0) {
            c.result = 1;
        } else {
            c.rqst = RQ_WAIT;
        }
    } else if (m.waiters.empty()) {
        storeInRing(m, msg);
    } else if (mbxEmpty(m) && !refillQueued(c, c.obj.id)) {  // a reader: handed the message
        tasks[m.waiters.front()].mbxMsg = msg;
        c.rqst = RQ_SIGNAL;
    } else {  // writers wait on a ring with room: theirs first, then this one
        moveWriterIn(c, m);
        putAgain(c);
    }
}

void Model::stepMbxGet(Call& c) {
    // RQ_RESET marks a refill posted by isrMbxGet.
    const bool refill = (c.rqst & RQ_RESET) != 0;
    c.rqst = 0;
    Obj& m = objOf(c.obj);
    if (refill) {
        if (!mbxFull(m) && !m.waiters.empty()) moveWriterIn(c, m);
        return;
    }
    const int32_t i = wrapDown(m, m.rd);
    // A read slot equal to wr means the ring is empty.
    if (i == m.wr) {
        if (!m.waiters.empty() && refillQueued(c, c.obj.id)) {  // writers on a ring an interrupt emptied
            // The reader takes the first waiting writer's message directly, and that writer is
            // woken.
            tasks[now].mbxMsg = tasks[m.waiters.front()].mbxMsg;
            c.rqst = RQ_SIGNAL;
        } else if (c.arg == 0) {
            c.result = 1;
        } else {
            cancelQueuedRefills(c, c.obj.id);  // nothing for them to move: they must not find this reader
            c.rqst = RQ_WAIT;
        }
        return;
    }
    tasks[now].mbxMsg = m.ring[i];
    m.rd = i;
    // Taking a message frees a slot, which the first waiting writer fills at once.
    if (!m.waiters.empty()) moveWriterIn(c, m);
}

int32_t Model::isrMbxGet(int mbx, intptr_t* msg) {
    Obj& m = objs[mbx];
    const int32_t i = wrapDown(m, m.rd);
    if (i == m.wr) return 1;
    *msg = m.ring[i];
    m.rd = i;
    // Free slots counted across the wrap: i = 3, wr = 1 gives -2 + 4 = 2.
    int32_t free = m.wr - i;
    if (free < 0) free += m.size + 1;
    // One refill for every slot freed while writers wait.
    if (free < 3 || !m.waiters.empty()) post(RQ_MBX_GET | RQ_RESET, Ref::obj(mbx), 0);
    return 0;
}

// ---- interrupt side ----

void Model::post(int32_t rqst, Ref obj, intptr_t arg) {
    // One slot stays empty to tell full from empty; a post into a full queue is lost and halts the
    // model, which stops runTask and resume.
    if ((postWrt + 1) % OS_POST_QUEUE == postRd) {
        halted = true;
        return;
    }
    queue[postWrt] = PostEntry{rqst, obj, arg};
    postWrt = (postWrt + 1) % OS_POST_QUEUE;
    // A nested handler at this point finds the entry already queued; whether it claims a deferred
    // run is ignored.
    if (const Handler* h = probe ? probe(kInsidePost) : nullptr) runInterrupt(*h);
    state[1] = 0;
}

void Model::timTick() {
    tick = add(tick, 1);
    // toutChkBusy keeps at most one check outstanding until stepTimeOutCheck finds nothing more
    // due; the timer service check works the same way with timSrvChkBusy.
    if (!timeouts.empty() && toutChkBusy == 0 && diff(tick, tasks[timeouts.front()].toutExpiry) >= 0) {
        toutChkBusy = 1;
        post(RQ_TOUT_CHECK, Ref{}, 0);
    }
    if (cfg::timerServices && !timerList.empty() && timSrvChkBusy == 0 &&
        diff(tick, timers[timerList.front()].expiry) >= 0) {
        timSrvChkBusy = 1;
        post(RQ_TIMSRV, Ref{}, 0);
    }
    if constexpr (cfg::timeSlice) {
        Task& r = tasks[now];
        r.rrTick = tick;
        // rrMax 0 turns slicing off; with the slice spent, an empty post is made only when the
        // running task has a successor in its list, and roundRobinCheck re-queues it when the
        // engine runs.
        if (r.rrMax != 0) {
            const uint32_t used = r.rrCnt;
            r.rrCnt = used + 1;
            if (used >= r.rrMax) {
                r.rrCnt = r.rrMax;
                // The field read is the next task in whatever list holds the running task.
                const std::vector<int>& list = r.blocked == kNone ? ready[r.prio] : objs[r.blocked].waiters;
                auto it = std::find(list.begin(), list.end(), now);
                if (it != list.end() && it + 1 != list.end()) post(0, Ref{}, 0);
            }
        }
    }
    if (cfg::antiStarve && !strv.empty()) {
        const int h = strv.front();
        Task& head = tasks[h];
        // A head already running spends one unit of its run budget per tick.
        if (h == now && head.strvState == STRV_RAN) {
            strvTick = tick;
            strvRunCnt -= 1;
        }
        bool raise = false;
        if (head.strvState == STRV_RAN) {
            // With the run budget spent, a lone head at its own level just resets it; otherwise a
            // posted starvation request makes it leave or restore.
            if (strvRunCnt < 1) {
                if (strv.size() == 1 && head.prio == head.strvOrig) {
                    strvRunCnt = 0;
                } else {
                    head.strvState = (head.rrMax == 0 && head.prio == head.strvOrig) ? STRV_LEAVE : STRV_RESTORE;
                    post(RQ_STARVE, Ref::task(h), 0);
                }
            }
            // The hold count falls by one each tick while the head waits to be raised or runs.
            raise = --strvHoldCnt < 1;
        } else if (head.strvState == STRV_HEAD) {
            raise = --strvHoldCnt < 1;
        }
        if (raise) {
            strvHoldCnt = head.strvWait;
            // A raise is one level at a time while still worse than strvPrio: level 6 with
            // strvPrio 3 is posted a move to 5.
            if (head.strvPrio < head.prio) post(RQ_PRIO, Ref::task(h), head.prio - 1);
            if (head.strvOrig < head.strvPrio) {
                head.strvState = STRV_RESTORE;
                post(RQ_STARVE, Ref::task(h), 0);
            }
        }
    }
}

// ---- round robin and starvation ----

void Model::countSlice(Task& t) {
    // The count saturates at rrMax: with rrMax 100 and 100 used it stays 100.
    const uint32_t used = t.rrCnt;
    t.rrCnt = used + 1;
    if (used >= t.rrMax) t.rrCnt = t.rrMax;
}

bool Model::roundRobinCheck(Call& c) {
    Task& r = tasks[now];
    if (r.blocked != kNone) return false;
    // At most one slice unit is counted per tick seen; rrTick holds the last tick counted.
    const int32_t seen = tick;
    if (seen != r.rrTick) {
        r.rrTick = seen;
        countSlice(r);
    }
    const std::vector<int>& level = ready[r.prio];
    // The running task is not last in its level, so there is someone to yield to.
    const bool hasNext = level.back() != now;
    if (r.rrMax != 0 && r.rrCnt >= r.rrMax && hasNext) {
        // rqst is replaced by a move to the back of the running task's own level.
        c.rqst = RQ_TO_READY;
        c.task = Ref::task(now);
        return true;
    }
    return false;
}

void Model::switchInCount(int k) {
    Task& t = tasks[k];
    // The head's first switch-in marks it as having run; later switch-ins spend one unit of run
    // budget per new tick.
    if (t.strvState == STRV_HEAD) {
        strvTick = tick;
        t.strvState = STRV_RAN;
    } else if (t.strvState == STRV_RAN && strvTick != tick) {
        strvTick = tick;
        strvRunCnt -= 1;
    }
}

void Model::strvLeave(int t) {
    const bool wasHead = strv.front() == t;
    erase(strv, t);
    // When the head leaves, the next task becomes head with fresh counters if it was merely
    // queued.
    if (wasHead && !strv.empty()) {
        Task& next = tasks[strv.front()];
        if (next.strvState == STRV_QUEUED) {
            strvHoldCnt = next.strvWait;
            strvRunCnt = next.strvRun;
            next.strvState = STRV_HEAD;
        }
    }
}

void Model::strvJoin(int t) {
    Task& task = tasks[t];
    // The level at joining is what restore later returns to.
    task.strvOrig = task.prio;
    if (strv.empty()) {
        strvHoldCnt = task.strvWait;
        strvRunCnt = task.strvRun;
        task.strvState = STRV_HEAD;
    } else {
        task.strvState = STRV_QUEUED;
    }
    strv.push_back(t);
}

void Model::stepStarve(Call& c) {
    c.rqst &= ~RQ_STARVE;
    const int t = taskOf(c.task);
    Task& task = tasks[t];
    const bool ready = isReady(t);
    // A task leaves the list when it no longer is ready and was in it, or when it is ready and
    // marked to leave.
    if ((!ready && task.strvState != STRV_OUT) || (ready && task.strvState == STRV_LEAVE)) {
        task.strvState = STRV_OUT;
        strvLeave(t);
    }
    // Only ready tasks worse than strvPrio and not on the last level join.
    const bool eligible = ready && task.prio > task.strvPrio && task.prio < levels() - 1;
    if (task.strvState == STRV_OUT && eligible) strvJoin(t);
    if (task.strvState == STRV_RESTORE) {
        // With no other request in the pass, the level change back to strvOrig is queued and the
        // task marked to leave; RQ_STARVE is kept so this stage runs again next pass.
        if (c.rqst == 0) {
            task.strvState = STRV_LEAVE;
            c.rqst = RQ_PRIO;
            c.arg = task.strvOrig;
        }
        c.rqst |= RQ_STARVE;
    }
}

// ---- creation and look-up ----

int Model::createTask(const std::string& name, int32_t level, int32_t stackBytes, int privObj) {
    // A task's number is its index in tasks; the newest goes first in taskList, so findTask meets
    // it before an older one of the same name.
    const int t = static_cast<int>(tasks.size());
    Task task;
    task.name = name;
    task.priv = privObj;
    task.blocked = privObj;  // dormant on its own Priv
    task.prio = task.prioBase = level;
    // Rounded down to whole units: 100 gives 96.
    task.stackBytes = stackBytes / 8 * 8;  // both sets use whole 8-byte units
    if constexpr (cfg::timeSlice) task.rrMax = 100;
    if constexpr (cfg::antiStarve) {
        task.strvOrig = level;
        task.strvPrio = 3;
        task.strvRun = 200;
        task.strvWait = 500;
    }
    tasks.push_back(task);
    Obj& priv = objs[privObj];
    // The Priv is reset and holds the new task as its only waiter.
    priv = Obj{};
    priv.kind = Obj::Priv;
    priv.name = "Priv";
    priv.privOf = t;
    priv.waiters = {t};
    taskList.insert(taskList.begin(), t);
    return t;
}

int Model::findObject(const std::string& name, Obj::Kind kind) const {
    const std::vector<int>& list = kind == Obj::Mutex ? mutexList : kind == Obj::Sema ? semaList : mboxList;
    for (int o : list)
        if (objs[o].name != "..." && objs[o].name == name) return o;
    return kNone;
}

void Model::createObject(int o, const std::string& name, Obj::Kind kind, int32_t size) {
    Obj& obj = objs[o];
    obj = Obj{};
    obj.kind = kind;
    obj.name = name;
    // A mutex starts free with count 1; semaphores and mailboxes start at 0.
    obj.value = kind == Obj::Mutex ? 1 : 0;
    std::vector<int>& list = kind == Obj::Mutex ? mutexList : kind == Obj::Sema ? semaList : mboxList;
    if (kind == Obj::Mbox) {
        obj.size = size;
        obj.ring.assign(static_cast<size_t>(size) + 1, 0);  // its content is not cleared: never read before a write
        obj.rd = 0;
        obj.wr = size;
    }
    // Newest first, as findObject searches.
    list.insert(list.begin(), o);
}

int Model::findTask(const std::string& name) const {
    // An empty name stands for the running task.
    if (name.empty()) return now;
    for (int t : taskList)  // an unnamed task ("...") is never found
        if (tasks[t].name != "..." && tasks[t].name == name) return t;
    return kNone;
}

// A task's stack holds the fill pattern up to its first frame; the host
// port's tasks run on thread stacks of their own, so nothing below the frame
// is ever written.
int32_t Model::stackCheck(int t, bool free) const {
    constexpr int32_t kFirstFrame = 40;
    const int32_t size = tasks[t].stackBytes;
    // Size 0 gives -1; otherwise the figures follow the first frame alone: a 96-byte stack gives
    // 56 free or 40 used.
    if (size == 0) return -1;
    return free ? size - kFirstFrame : kFirstFrame;
}

// ---- timer services ----

void Model::timerRemove(int e) {
    erase(timerList, e);
    timers[e].listed = false;
}

void Model::timerInsert(int e) {
    TimerEntry& entry = timers[e];
    entry.listed = true;
    // A new entry goes before the first with an equal or later expiry, so equal expiries fire
    // newest first.
    auto it = std::find_if(timerList.begin(), timerList.end(),
                           [&](int x) { return diff(timers[x].expiry, entry.expiry) >= 0; });
    timerList.insert(it, e);
}

void Model::stepTimerService(Call& c) {
    int e = kNone;
    int32_t reload = 0;
    bool fire = false, insert = false;
    // A bare RQ_TIMSRV is the check: at most one due entry fires per pass, and a periodic entry
    // reloads minus its lateness, at least 1: period 10, expiry 100, tick 103 gives 7, next expiry
    // 110.
    if (c.rqst == RQ_TIMSRV) {
        c.rqst = 0;
        if (!timerList.empty() && diff(tick, timers[timerList.front()].expiry) >= 0) {
            e = timerList.front();
            fire = true;
            const TimerEntry& entry = timers[e];
            if (entry.period >= 1) {
                reload = std::max(1, entry.period - diff(tick, entry.expiry));
                insert = true;
            }
        }
        // Left at 1 after a firing, so runPasses issues another check; 0 ends them.
        timSrvChkBusy = fire ? 1 : 0;
        if (!fire) return;
    } else {
        // Otherwise a start or stop from a task: RQ_OWNER means start with the reload in arg, its
        // absence only removes the entry.
        if (c.obj.kind != Ref::Timer) modelFault("timer request without an entry");
        e = c.obj.id;
        reload = static_cast<int32_t>(c.arg);
        insert = (c.rqst & RQ_OWNER) != 0;
    }
    TimerEntry& entry = timers[e];
    if (entry.listed) timerRemove(e);
    if (insert) {
        entry.expiry = add(tick, reload);
        // Restarting clears the spent mark.
        entry.action &= ~kOneShotSpent;
        timerInsert(e);
    }
    c.rqst = 0;
    if (fire && !(entry.action & kOneShotSpent)) {
        // A call is logged, a store writes its word, and any other action is a request carried out
        // by the rest of this pass as though posted.
        if (entry.action == kActCall) {
            callLog.push_back(entry.arg);
        } else if (entry.action == kActStore) {
            storeWords[entry.storeWord] = entry.arg;
        } else {
            c.rqst = entry.action;
            c.arg = entry.arg;
            c.obj = entry.obj;
            c.task = entry.obj;
            c.fromPost = true;
        }
        // The argument advances by argInc after each firing, wrapping through unsigned arithmetic.
        entry.arg = static_cast<intptr_t>(static_cast<uintptr_t>(entry.arg) + static_cast<uintptr_t>(entry.argInc));
    }
}

}  // namespace model
