// The driver's side on the kernel: a child process per sequence starts the
// kernel on the host port, builds the same small world on the kernel and on
// the model, and lets every task run the same loop: compare, then carry out
// the next action. Interrupt handlers are raised from tasks and from the
// engine's test points; their requests run in both worlds.
#include "driver.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

#include "Velkor.h"
#include "VelkorHost.h"
#include "Velkor_internal.h"
#include "harness.h"
#include "model.h"

namespace model {
namespace {

constexpr int kWorkers = 3;                  // tasks besides "A&E" and "Idle"
constexpr int kTasks = kWorkers + 2;         // 0 "A&E", 1..kWorkers, then "Idle"
// kIdle is 4, the last fixed task number; taskNumber skips it, so an action that names a task
// never reaches "Idle" through that path.
constexpr int kIdle = kTasks - 1;
constexpr int kSemas = 2, kMutexes = 2, kMboxes = 2, kTimers = 5;
// Object numbers: every task's Priv first, then these.
constexpr int kKernelMutex = kTasks;
// With five tasks the numbering comes out as 0 to 4 for the fixed tasks' Priv, 5 for the kernel
// mutex, 6 and 7 for semaphores, 8 and 9 for mutexes, 10 and 11 for mailboxes, so kObjs is 12.
constexpr int kFirstSema = kKernelMutex + 1;
constexpr int kFirstMutex = kFirstSema + kSemas;
constexpr int kFirstMbox = kFirstMutex + kMutexes;
constexpr int kObjs = kFirstMbox + kMboxes;
// Tasks and objects created while the sequence runs: each has its number
// fixed in advance (a new task's Priv by its rank among the creations, a new
// object by its name), so both worlds number them alike whenever they appear.
constexpr int kMaxNewTasks = 3;  // the pool set's descriptors and stacks hold exactly three more
// Created tasks' Priv objects take 12 to 14, created objects 15 to 18 and the ended-task semaphore
// 19, which makes kAllObjs 20, the count the static_assert below ties to the name table.
constexpr int kFirstNewPriv = kObjs;
constexpr int kFirstNewObj = kFirstNewPriv + kMaxNewTasks;
constexpr int kNewObjs = 4;
constexpr int kEndedObj = kFirstNewObj + kNewObjs;  // where ended tasks wait (static set)
constexpr int kAllObjs = kEndedObj + 1;
constexpr int kIsrIrq = 0;     // handlers raised by tasks and at the engine's points
constexpr int kNestedIrq = 1;  // raised inside a post: preempts SysTick and kIsrIrq
// The one test point that kernelProbe answers with the nested interrupt instead of kIsrIrq;
// generate aims every injection of a tick or handler action at it.
constexpr int kInsidePostPoint = 5;
constexpr int kCheckerStatus = 87;  // exit status of a broken kernel invariant

// Names of the tasks and of the objects (by object number) that opens and
// TSKgetID look for; "OSmtx" is the kernel mutex's.
const char* const kTaskNames[kTasks] = {"A&E", "w1", "w2", "w3", "Idle"};
// Indexed by object number: task Priv slots carry empty names, the rest match kindOf, e.g. 15 "s2"
// is a semaphore, 16 "m2" a mutex, 17 and 18 mailboxes.
const char* const kObjNames[kAllObjs] = {"", "", "", "", "", "OSmtx", "s0", "s1", "m0", "m1", "b0", "b1",
                                          "", "", "", "s2", "m2", "b2", "b3", ""};
static_assert(kAllObjs == 20 && kTasks == 5, "one name for each");
// Names of created tasks ("w2" again: TSKgetID then finds the newer one) and
// of the names TSKgetID looks for.
const char* const kNewTaskNames[] = {"w2", "c1", "c2"};
// Besides the fixed tasks it holds "c1" and "c2", which exist only after a creation, and a name no
// task has, so a lookup can miss in both worlds.
const char* const kLookupNames[] = {"A&E", "w1", "w2", "w3", "Idle", "c1", "c2", "x", ""};
constexpr int kLookups = sizeof kLookupNames / sizeof kLookupNames[0];
const int32_t kNewStackBytes[] = {1020, 1024, 1028};  // the pool set rounds down to 1016, 1024, 1024

// Chooses the kind of an object number from the fixed ranges alone, whether or not the object
// exists yet: e.g. 13 is a Priv, 16 a mutex, 19 a semaphore, and anything not matched, such as 17,
// a mailbox.
Obj::Kind kindOf(int o) {
    if (o < kTasks || (o >= kFirstNewPriv && o < kFirstNewObj)) return Obj::Priv;
    if (o == kKernelMutex || (o >= kFirstMutex && o < kFirstMbox) || o == kFirstNewObj + 1) return Obj::Mutex;
    if ((o >= kFirstSema && o < kFirstMutex) || o == kFirstNewObj || o == kEndedObj) return Obj::Sema;
    return Obj::Mbox;
}

// ---- the kernel's world ----
struct KernelWorld {
    // Indexed by task number: the five fixed tasks first, then created tasks in order of creation,
    // as adoptCreated finds them.
    std::vector<TaskDesc*> tasks;
    // The SemaDesc each object number stands for: a task's Priv, a semaphore or mutex, or a
    // mailbox's embedded Sema, so a single address lookup serves every kind.
    std::vector<SemaDesc*> objs = std::vector<SemaDesc*>(kAllObjs);   // nullptr: not created yet
    // Filled only at mailbox numbers; observeKernel reads the ring, its indexes and the name
    // through it.
    std::vector<MboxDesc*> mboxes = std::vector<MboxDesc*>(kAllObjs);  // by object number
#if OS_TIMER_SERVICES
    TimSrvDesc timers[kTimers] = {};
#endif
    // Destinations for the store timer; entry e writes word e, which observeKernel reports as that
    // timer's storeWord.
    intptr_t storeWords[kTimers] = {};
    // Arguments passed to timerCall, in call order; observeKernel hands the log over as is, so it
    // must match the model's call log entry by entry.
    std::vector<intptr_t> callLog;
};

KernelWorld g_kw;
Model g_model;
const Sequence* g_seq;
// Index of the next action; perform advances it before carrying the action out, so report and the
// final message print one past the step under way.
size_t g_next;
bool g_verbose;
// Filled only when verbose: one line per step, printed with a difference or with agreement at the
// end.
std::string g_trace;
// Each interrupt-side mailbox read appends two entries, the read's result and the message (-1 when
// none arrived), so checkpoint compares both worlds' reads in order.
std::vector<intptr_t> g_kernelIsrLog, g_modelIsrLog;
// idleStep runs as a hook and returns between steps, so Idle's last result lives here rather than
// in a local; -1 matches the model's starting finished value.
int32_t g_idleResult = -1;
bool g_returning;  // the running task's function returns after this step
int g_creationsBegun;  // task creations started, finished or not

// The injection of the step under way, counted separately in each world.
struct Armed {
    const Injection* inj = nullptr;
    // Arrivals at the injection's point during this step; the handler fires when the count reaches
    // the occurrence, and only once.
    int seen = 0;
    bool fired = false;
};
// Each world counts arrivals against its own copy; checkpoint reports when one world fired and the
// other did not, then resets both.
Armed g_kernelArm, g_modelArm;
// One list per interrupt line: kernelIsr<Irq> reads only its own slot, so a nested handler raised
// inside a post does not replace the list the outer handler is still walking.
const std::vector<IsrOp>* g_kernelIsrOps[2];
// Kept at namespace scope because modelProbe returns a pointer to it that outlives the call.
Handler g_modelHandler;

#if OS_ALLOC == OS_ALLOC_STATIC
// Storage for the semaphores, mutexes and mailboxes when the kernel allocates statically; setUp
// fills these directly instead of calling the open functions.
SemaDesc g_staticObjs[kSemas + kMutexes];
MboxDesc g_staticMboxes[kMboxes];
// Eight words per ring; setUp picks sizes 1 to 4, and a ring of size n uses n + 1 words, so at
// most five.
intptr_t g_staticRings[kMboxes][8];
#endif

// Takes in the tasks and objects created since the last look: tasks in the
// order of creation (the list holds them newest first), objects by name.
void adoptCreated() {
#if OS_NAMED_OBJECTS
    if (g_kw.tasks.size() < kTasks) return;  // the world is being built
    // Tasks on the kernel's list that have no number yet.
    std::vector<TaskDesc*> fresh;
    // The cap of 64 ends the walk even if the TaskNext links loop.
    for (TaskDesc* t = g_TaskList; t && fresh.size() < 64; t = t->TaskNext)
        if (std::find(g_kw.tasks.begin(), g_kw.tasks.end(), t) == g_kw.tasks.end()) fresh.push_back(t);
    // Reversed so the oldest creation is numbered first; creations past three more than the fixed
    // tasks are not taken in.
    for (auto it = fresh.rbegin(); it != fresh.rend() && g_kw.tasks.size() < kTasks + kMaxNewTasks; ++it) {
        // The Priv number follows the creation rank: with six tasks already known the next one's
        // Priv goes to 12 + 6 - 5 = 13.
        g_kw.objs[kFirstNewPriv + g_kw.tasks.size() - kTasks] = &(*it)->Priv;
        g_kw.tasks.push_back(*it);
    }
    // Fills every still empty slot from 15 up whose name matches and whose kind agrees on being a
    // mailbox; for a mailbox the embedded Sema goes in objs and the MboxDesc in mboxes.
    auto adopt = [](SemaDesc* s, MboxDesc* mb, const char* name) {
        for (int o = kFirstNewObj; o < kAllObjs; ++o)
            if (g_kw.objs[o] == nullptr && std::strcmp(name, kObjNames[o]) == 0 && (mb != nullptr) == (kindOf(o) == Obj::Mbox)) {
                g_kw.objs[o] = s;
                g_kw.mboxes[o] = mb;
            }
    };
    // Semaphores and mutexes go through the same lambda; kindOf's mailbox test keeps a semaphore
    // named like a mailbox slot out of it.
    for (SemaDesc* list : {g_SemaList, g_MutexList})
        for (int n = 0; list && n < 64; list = list->ObjNext, ++n) adopt(list, nullptr, list->Name);
    MboxDesc* m = g_MboxList;
    for (int n = 0; m && n < 64; m = m->ObjNext, ++n) adopt(&m->Sema, m, m->Name);
#endif
}

// The for's increment runs adoptCreated after a miss, so the second pass sees tasks created since
// the last look; 99 marks a pointer the world does not know, which then shows in the facts as a
// number no task has.
int taskIndex(const TaskDesc* t) {
    if (t == nullptr) return kNone;
    for (int pass = 0; pass < 2; ++pass, adoptCreated())
        for (size_t i = 0; i < g_kw.tasks.size(); ++i)
            if (g_kw.tasks[i] == t) return static_cast<int>(i);
    return 99;
}

// Compares addresses against objs, so a mailbox is found through its embedded Sema and a task's
// Priv through its number; 99 again marks an unknown pointer.
int objIndex(const void* o) {
    if (o == nullptr) return kNone;
    for (int pass = 0; pass < 2; ++pass, adoptCreated())
        for (int i = 0; i < kAllObjs; ++i)
            if (g_kw.objs[i] == o) return i;
    return 99;
}

// Tries the pointer as a task, then as an object, then as a timer entry; a null pointer gives an
// empty Ref and an unknown one object 99, so a timer aimed at something stray shows up in the
// facts.
[[maybe_unused]] Ref refOf(const void* p) {
    if (p == nullptr) return {};
    if (int t = taskIndex(static_cast<const TaskDesc*>(p)); t != 99) return Ref::task(t);
    if (int o = objIndex(p); o != 99) return Ref::obj(o);
#if OS_TIMER_SERVICES
    for (int e = 0; e < kTimers; ++e)
        if (p == &g_kw.timers[e]) return Ref::timer(e);
#endif
    return Ref{Ref::Obj, 99};
}

// ---- reading the kernel into the model's terms ----

// Walks a list through `next`, at most a bound of steps.
template <typename T, typename Next>
std::vector<T*> walk(T* first, Next next) {
    std::vector<T*> out;
    for (T* x = first; x && out.size() < 64; x = next(x)) out.push_back(x);
    return out;
}

// Builds a Model from the kernel's structures so facts can print both worlds in the same words;
// links that disagree within a list (a Prev, a Tail, a Blocked) are gathered as text in notes,
// which facts prints and the model never produces, so any of them makes the worlds differ.
Model observeKernel() {
    adoptCreated();
    Model s;
    std::ostringstream links;
    s.tasks.resize(g_kw.tasks.size());
    s.objs.resize(kAllObjs);
    s.ready.resize(OS_LEVELS);
    for (size_t i = 0; i < g_kw.tasks.size(); ++i) {
        const TaskDesc* k = g_kw.tasks[i];
        Task& t = s.tasks[i];
        t.name = k->Name;
        t.priv = objIndex(&k->Priv);
        // Bytes from StkBase to just past the last stack word; 0 when the task has no StkLast.
        t.stackBytes = k->StkLast ? static_cast<int32_t>(reinterpret_cast<const char*>(k->StkLast + 1) -
                                                         reinterpret_cast<const char*>(k->StkBase))
                                  : 0;
        t.blocked = objIndex(k->Blocked);
        t.prio = k->Prio;
#if OS_INHERITANCE
        t.prioBase = k->PrioBase;
#endif
        t.suspRqst = k->SuspRqst;
        t.evtPend = k->EvtPend;
        t.evtRcv = k->EvtRcv;
        t.evtAND = k->EvtAND;
        t.evtOR = k->EvtOR;
        t.mbxMsg = k->MbxMsg;
        // A task counts as on the time-out list when it has a previous link.
        t.listed = k->ToutPrev != nullptr;
        t.toutExpiry = k->ToutExpiry;
        t.timedOut = k->TimedOut;
#if OS_TIME_SLICE
        t.rrCnt = k->RRcnt;
        t.rrTick = k->RRtick;
        t.rrMax = k->RRmax;
#endif
#if OS_ANTI_STARVE
        t.strvState = k->StrvState;
        t.strvOrig = k->StrvOrig;
        t.strvPrio = k->StrvPrio;
        t.strvRun = k->StrvRun;
        t.strvWait = k->StrvWait;
#endif
        // Mutexes the task owns, as object numbers, in MtxOwned order.
        for (SemaDesc* m : walk(k->MtxOwned, [](SemaDesc* x) { return x->MtxNext; })) t.owned.push_back(objIndex(m));
    }
    for (int l = 0; l < OS_LEVELS; ++l) {
        // Each ready level in list order, checking every Prev against the entry before it and that
        // no ready task is blocked.
        auto list = walk(g_TaskRdy[l], [](TaskDesc* x) { return x->Next; });
        for (size_t i = 0; i < list.size(); ++i) {
            s.ready[l].push_back(taskIndex(list[i]));
            if (i > 0 && list[i]->Prev != list[i - 1]) links << "ready " << l << ": Prev of #" << i << "\n";
            if (list[i]->Blocked) links << "ready " << l << ": a blocked task\n";
        }
        // The head's Tail must name the last task reached from the head.
        if (!list.empty() && g_TaskRdy[l]->Tail != list.back()) links << "ready " << l << ": Tail\n";
    }
    for (int o = 0; o < kAllObjs; ++o) {
        const SemaDesc* k = g_kw.objs[o];
        Obj& obj = s.objs[o];
        obj.kind = kindOf(o);
        obj.exists = k != nullptr;
        if (!obj.exists) continue;
        // A fixed task's Priv maps to that task; a created one's to 5 + o - 12, e.g. object 13 to
        // task 6; other kinds get kNone.
        obj.privOf = obj.kind != Obj::Priv ? kNone : o < kTasks ? o : kTasks + o - kFirstNewPriv;
        obj.name = obj.kind == Obj::Mbox ? g_kw.mboxes[o]->Name : k->Name;
        obj.value = k->Value;
        obj.owner = taskIndex(k->Owner);
        auto list = walk(k->Waiters, [](TaskDesc* x) { return x->Next; });
        for (size_t i = 0; i < list.size(); ++i) {
            obj.waiters.push_back(taskIndex(list[i]));
            if (i > 0 && list[i]->Prev != list[i - 1]) links << "waiters " << o << ": Prev of #" << i << "\n";
            if (list[i]->Blocked != k) links << "waiters " << o << ": Blocked of #" << i << "\n";
        }
        if (obj.kind == Obj::Mbox) {
            const MboxDesc* mb = g_kw.mboxes[o];
            obj.size = mb->MbxSize;
            obj.rd = mb->MbxRd;
            obj.wr = mb->MbxWr;
            // The ring has MbxSize + 1 slots and all of them are copied, live or not; facts prints
            // only the live ones.
            obj.ring.assign(mb->MbxBuf, mb->MbxBuf + mb->MbxSize + 1);
        }
    }
    // Tasks on the time-out list in list order.
    for (TaskDesc* t : walk(g_TimeOutList, [](TaskDesc* x) { return x->ToutNext; })) s.timeouts.push_back(taskIndex(t));
#if OS_NAMED_OBJECTS
    for (TaskDesc* t : walk(g_TaskList, [](TaskDesc* x) { return x->TaskNext; })) s.taskList.push_back(taskIndex(t));
    for (SemaDesc* o : walk(g_SemaList, [](SemaDesc* x) { return x->ObjNext; })) s.semaList.push_back(objIndex(o));
    for (SemaDesc* o : walk(g_MutexList, [](SemaDesc* x) { return x->ObjNext; })) s.mutexList.push_back(objIndex(o));
    for (MboxDesc* o : walk(g_MboxList, [](MboxDesc* x) { return x->ObjNext; })) s.mboxList.push_back(objIndex(&o->Sema));
#endif
#if OS_ANTI_STARVE
    auto strv = walk(g_StrvList, [](TaskDesc* x) { return x->StrvNext; });
    for (TaskDesc* t : strv) s.strv.push_back(taskIndex(t));
    if (!strv.empty() && g_StrvList->StrvTail != strv.back()) links << "starvation queue: StrvTail\n";
    s.strvHoldCnt = g_StrvHoldCnt;
    s.strvRunCnt = g_StrvRunCnt;
    s.strvTick = g_StrvTick;
#endif
#if OS_TIMER_SERVICES
    s.timers.resize(kTimers);
    for (int e = 0; e < kTimers; ++e) {
        const TimSrvDesc& k = g_kw.timers[e];
        TimerEntry& t = s.timers[e];
        t.listed = k.TsPrev != nullptr;
        t.expiry = k.TsExpiry;
        t.arg = k.TsArg;
        t.argInc = k.TsArgInc;
        t.action = k.TsAction;
        t.period = k.TsPeriod;
        t.obj = refOf(k.TsObj);
        // The model's entry e stores into word e, matching g_kw.storeWords.
        t.storeWord = e;
    }
    for (TimSrvDesc* e : walk(g_TimSrvList, [](TimSrvDesc* x) { return x->TsNext; }))
        s.timerList.push_back(static_cast<int>(e - g_kw.timers));
    s.timSrvChkBusy = g_TimSrvChkBusy;
#endif
    s.storeWords.assign(g_kw.storeWords, g_kw.storeWords + kTimers);
    s.callLog = g_kw.callLog;
    s.now = taskIndex(G_OStaskNow);
    s.idle = kIdle;
    s.tick = G_OStimCnt;
    s.toutChkBusy = g_TimeOutChkBusy;
    // All five kernel state words are copied for comparison.
    for (int w = 0; w < 5; ++w) s.state[w] = G_OSstate[w];
    s.postRd = g_PostQueueRd;
    s.postWrt = g_PostQueueWrt;
    s.notes = links.str();
    return s;
}

// Formats numbers as "[1 2 3]", or "[]" when empty.
std::string list(const std::vector<int>& v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + std::to_string(v[i]);
    return out + "]";
}

// The observable state, one fact per line, in the same words for both worlds.
std::vector<std::string> facts(const Model& s) {
    std::vector<std::string> f;
    char b[256];
    std::snprintf(b, sizeof b, "running %d, tick %d, time-out check %d, state %d %d %d %d %d, posts %d..%d", s.now, s.tick,
                  s.toutChkBusy, s.state[0], s.state[1], s.state[2], s.state[3], s.state[4], s.postRd, s.postWrt);
    f.push_back(b);
    for (size_t i = 0; i < s.tasks.size(); ++i) {
        const Task& t = s.tasks[i];
        // prioBase prints as 0 when inheritance is off, and the expiry only while the task is
        // listed, so a stale field does not make the worlds differ.
        std::snprintf(b, sizeof b,
                      "task %zu: prio %d base %d blocked %d susp %d evt %x/%x/%x/%x msg %ld tout %d:%d timedout %d "
                      "rr %u/%d/%u strv %d/%d/%d/%d/%d owns %s stack %d",
                      i, t.prio, cfg::inheritance ? t.prioBase : 0, t.blocked, t.suspRqst, t.evtPend, t.evtRcv, t.evtAND,
                      t.evtOR, static_cast<long>(t.mbxMsg), t.listed, t.listed ? t.toutExpiry : 0, t.timedOut, t.rrCnt,
                      t.rrTick, t.rrMax, t.strvState, t.strvOrig, t.strvPrio, t.strvRun, t.strvWait, list(t.owned).c_str(), t.stackBytes);
        f.push_back(b);
    }
    for (size_t l = 0; l < s.ready.size(); ++l) f.push_back("ready " + std::to_string(l) + ": " + list(s.ready[l]));
    for (size_t o = 0; o < s.objs.size(); ++o) {
        const Obj& obj = s.objs[o];
        if (!obj.exists) {
            f.push_back("object " + std::to_string(o) + ": none");
            continue;
        }
        // Missing objects print "none", so a creation done in one world only shows up as a
        // differing line.
        std::string line = "object " + std::to_string(o) + ": value " + std::to_string(obj.value) + " owner " +
                           std::to_string(obj.owner) + " waiters " + list(obj.waiters);
        if (obj.kind == Obj::Mbox) {
            line += " rd " + std::to_string(obj.rd) + " wr " + std::to_string(obj.wr) + " holds [";
            // Walks back from rd with wrap until wr: e.g. size 3, rd 0, wr 1 visits 3 and 2, two
            // messages; rd 0 with wr 3 stops at once, an empty ring.
            for (int32_t i = obj.rd;;) {  // live messages, oldest first
                i = i - 1 < 0 ? obj.size : i - 1;
                if (i == obj.wr || obj.size <= 0) break;
                line += " " + std::to_string(obj.ring[i]);
            }
            line += " ]";
        }
        f.push_back(line);
    }
    f.push_back("time-outs: " + list(s.timeouts));
    if (cfg::namedObjects)
        f.push_back("created: tasks " + list(s.taskList) + " semaphores " + list(s.semaList) + " mutexes " +
                    list(s.mutexList) + " mailboxes " + list(s.mboxList));
    if (cfg::antiStarve)
        f.push_back("starvation: " + list(s.strv) + " hold " + std::to_string(s.strvHoldCnt) + " run " +
                    std::to_string(s.strvRunCnt) + " tick " + std::to_string(s.strvTick));
    if (cfg::timerServices) {
        for (size_t e = 0; e < s.timers.size(); ++e) {
            const TimerEntry& t = s.timers[e];
            // Expiry is printed only while the entry is listed, as for tasks.
            std::snprintf(b, sizeof b, "timer %zu: listed %d expiry %d arg %ld action %x", e, t.listed,
                          t.listed ? t.expiry : 0, static_cast<long>(t.arg), t.action);
            f.push_back(b);
        }
        f.push_back("timer list: " + list(s.timerList) + " busy " + std::to_string(s.timSrvChkBusy));
        std::vector<int> words(s.storeWords.begin(), s.storeWords.end());
        std::vector<int> calls(s.callLog.begin(), s.callLog.end());
        f.push_back("stored " + list(words) + " called " + list(calls));
    }
    // Only present when observeKernel found a link that did not agree.
    if (!s.notes.empty()) f.push_back("links broken: " + s.notes);
    return f;
}

// ---- setting up both worlds ----

[[maybe_unused]] void timerCall(intptr_t arg) { g_kw.callLog.push_back(arg); }

void taskLoop();

// Builds the kernel's world from a seed, then copies it into the model, so both start from the
// same state.
void setUp(uint32_t seed) {
    // A generator of its own: the world's shape depends only on the sequence's seed, never on how
    // many actions were generated.
    std::mt19937 rng(seed ^ 0x5eedu);
    g_kw.tasks.assign(kTasks, nullptr);
    g_kw.tasks[0] = G_OStaskNow;
    for (int i = 1; i <= kWorkers; ++i) {
        // Worker levels run from 0 to OS_LEVELS - 2, never the last level.
        const int32_t level = static_cast<int32_t>(rng() % (OS_LEVELS - 1));
        g_kw.tasks[i] = kt::spawn(kTaskNames[i], level, taskLoop, false);
    }
    g_kw.tasks[kIdle] = TSKidle;
    // Object numbers 0 to 4 are the fixed tasks' Priv semaphores.
    for (int i = 0; i < kTasks; ++i) g_kw.objs[i] = &g_kw.tasks[i]->Priv;
    g_kw.objs[kKernelMutex] = G_OSmutex;
#if OS_ALLOC == OS_ALLOC_STATIC
    g_kw.objs[kEndedObj] = &g_EndedTasks;
#endif
    int sizes[kMboxes];
    // Each fixed mailbox gets 1 to 4 slots.
    for (int& n : sizes) n = 1 + static_cast<int>(rng() % 4);
#if OS_ALLOC == OS_ALLOC_STATIC
    for (int i = 0; i < kSemas + kMutexes; ++i) {
        g_staticObjs[i].Name = G_OSnoName;
        // Semaphores start at 0 and mutexes at 1, the same starting values the dynamic branch
        // passes to SEM__open.
        g_staticObjs[i].Value = i >= kSemas ? 1 : 0;
        g_kw.objs[kFirstSema + i] = &g_staticObjs[i];
    }
    for (int i = 0; i < kMboxes; ++i) {
        MboxDesc& mb = g_staticMboxes[i];
        mb.Sema.Name = G_OSnoName;
        mb.MbxBuf = g_staticRings[i];
        mb.Name = G_OSnoName;
        mb.MbxSize = sizes[i];
        // MbxWr set to the size, with the read index at 0, reads as an empty mailbox: facts' walk
        // from rd wraps to size, which is wr.
        mb.MbxWr = sizes[i];
        g_kw.mboxes[kFirstMbox + i] = &mb;
    }
#else
    for (int i = 0; i < kSemas; ++i) g_kw.objs[kFirstSema + i] = SEM__open(kObjNames[kFirstSema + i], 0);
    for (int i = 0; i < kMutexes; ++i) g_kw.objs[kFirstMutex + i] = SEM__open(kObjNames[kFirstMutex + i], 1);
    for (int i = 0; i < kMboxes; ++i) g_kw.mboxes[kFirstMbox + i] = MBX__open(kObjNames[kFirstMbox + i], sizes[i]);
#endif
    // Each mailbox's number in objs points at its embedded Sema, as adoptCreated does for created
    // mailboxes.
    for (int i = 0; i < kMboxes; ++i) g_kw.objs[kFirstMbox + i] = &g_kw.mboxes[kFirstMbox + i]->Sema;
#if OS_TIME_SLICE
    for (int i = 0; i < kTasks; ++i) g_kw.tasks[i]->RRmax = rng() % 4;  // short slices, 0 = never rotated
#endif
#if OS_ANTI_STARVE
    for (int i = 0; i < kTasks; ++i) {
        TaskDesc* t = g_kw.tasks[i];
        // Per-task anti-starvation settings: level 0 to 3, run and wait counts 1 to 3.
        t->StrvPrio = static_cast<int32_t>(rng() % 4);
        t->StrvRun = 1 + static_cast<int32_t>(rng() % 3);
        t->StrvWait = 1 + static_cast<int32_t>(rng() % 3);
    }
#endif
    // Programs may set the tick count: some runs start just before it wraps.
    if (rng() % 4 == 0) G_OStimCnt = static_cast<int32_t>(0x7FFFFFFFu - rng() % 8);
#if OS_TIMER_SERVICES
    // A periodic store with a growing argument, a periodic call, a one-shot
    // semaphore post, a periodic event set and a periodic mailbox put.
    TimSrvDesc* e = g_kw.timers;
    e[0] = TimSrvDesc{nullptr, nullptr, &g_kw.storeWords[0], nullptr, 0, TS_ACT_STORE, 3, 0, 1};
    e[1] = TimSrvDesc{nullptr, nullptr, nullptr, timerCall, 7, TS_ACT_CALL, 2, 0, 2};
    e[2] = TimSrvDesc{nullptr, nullptr, g_kw.objs[kFirstSema], nullptr, 0, RQ_SIGNAL, 0, 0, 0};
    e[3] = TimSrvDesc{nullptr, nullptr, g_kw.tasks[1], nullptr, 1, RQ_EVENT, 4, 0, 1};
    e[4] = TimSrvDesc{nullptr, nullptr, g_kw.mboxes[kFirstMbox], nullptr, 300, RQ_MBX_PUT, 2, 0, 1};
#endif
    // The model's world is read out of the kernel's, so any later difference comes from how each
    // world carries out the actions.
    g_model = observeKernel();
    g_model.endedObj = cfg::staticAlloc ? kEndedObj : kNone;
    g_model.notes.clear();
    // Only task 0, which runs this code, has started; the workers and Idle start later in both
    // worlds.
    for (Task& t : g_model.tasks) t.started = false;
    g_model.tasks[0].started = true;
    // Matches the -1 that runHere passes to the first checkpoint.
    g_model.finished = -1;
}

// ---- carrying out actions ----

// Action and handler targets choose among the tasks and objects that exist at
// that moment, in the world that carries them out: a sequence with a creation
// cut out still names only what exists. Actions are resolved to numbers
// once, before both worlds carry them out (adapt); handlers look in their own
// world when they run.
enum class World { Model, Kernel };

// A task an action may name: any but "Idle".
int taskNumber(uint8_t n, World w) {
    // adoptCreated first, so a task created in the kernel counts in the kernel's world.
    adoptCreated();
    const size_t tasks = w == World::Model ? g_model.tasks.size() : g_kw.tasks.size();
    // n picks among all tasks but Idle, skipping Idle's number: with six tasks 9 % 5 = 4, which
    // becomes task 5.
    const int i = n % static_cast<int>(tasks - 1);
    return i >= kIdle ? i + 1 : i;
}
Ref taskRef(uint8_t n) { return Ref::task(taskNumber(n, World::Model)); }
TaskDesc* kernelTask(uint8_t n) { return g_kw.tasks[taskNumber(n, World::Kernel)]; }

// Keeps only the listed objects that exist in the given world and picks by n modulo their count;
// the first two of each list are built by setUp, so the list is never empty.
int choose(uint8_t n, std::initializer_list<int> objs, World w) {
    adoptCreated();
    std::vector<int> existing;
    for (int o : objs)
        if (w == World::Model ? g_model.objs[o].exists : g_kw.objs[o] != nullptr) existing.push_back(o);
    return existing[n % existing.size()];
}
// Programs lock the kernel mutex too (console output): a holder of it delays creations.
int semaObj(uint8_t n, World w) { return choose(n, {kFirstSema, kFirstSema + 1, kFirstNewObj}, w); }
int mutexObj(uint8_t n, World w) { return choose(n, {kFirstMutex, kFirstMutex + 1, kKernelMutex, kFirstNewObj + 1}, w); }
int mboxObj(uint8_t n, World w) { return choose(n, {kFirstMbox, kFirstMbox + 1, kFirstNewObj + 2, kFirstNewObj + 3}, w); }

// Open: the first kNamedObjs targets open an object by name (existing or
// new), the others look a task up by name.
constexpr int kNamedObjs = kObjs - kKernelMutex + kNewObjs;
constexpr int kOpenTargets = kNamedObjs + kLookups;
// n 0 to 6 maps to objects 5 to 11 (the kernel mutex first), n 7 to 10 to the created objects 15
// to 18; e.g. n 8 is 16, "m2".
int namedObj(int n) { return n < kObjs - kKernelMutex ? kKernelMutex + n : kFirstNewObj + n - (kObjs - kKernelMutex); }

// target % 3 picks the name and (target / 3) % 2 whether it starts at once: target 4 creates "c1"
// and starts it.
const char* newTaskName(const Action& a) { return kNewTaskNames[a.target % 3]; }
bool autostart(const Action& a) { return (a.target / 3) % 2 != 0; }

// Resolves each target in the model's world at the moment the handler runs, since an earlier op
// may have created nothing but a later task set can differ from the kernel's.
void modelIsr(const std::vector<IsrOp>& ops) {
    for (const IsrOp& op : ops) {
        switch (op.kind) {
        case IsrOp::Tick: g_model.timTick(); break;
        case IsrOp::SemPost: g_model.post(RQ_SIGNAL, Ref::obj(semaObj(op.target, World::Model)), 0); break;
        case IsrOp::EvtSet: g_model.post(RQ_EVENT, taskRef(op.target), op.value); break;
        case IsrOp::Resume: g_model.post(RQ_RESUME, taskRef(op.target), 0); break;
        case IsrOp::Suspend: g_model.post(RQ_RESUME | RQ_RESET, taskRef(op.target), -1); break;
        case IsrOp::MbxPut: g_model.post(RQ_MBX_PUT, Ref::obj(mboxObj(op.target, World::Model)), op.value); break;
        // Posts the target task's Priv semaphore.
        case IsrOp::PrivPost: g_model.post(RQ_SIGNAL, Ref::obj(g_model.tasks[taskRef(op.target).id].priv), 0); break;
        case IsrOp::Count: break;
        case IsrOp::MbxGet: {
            intptr_t msg = -1;
            // Logs the read's result and the message, -1 when none arrived, to match kernelIsr's
            // entries.
            g_modelIsrLog.push_back(g_model.isrMbxGet(mboxObj(op.target, World::Model), &msg));
            g_modelIsrLog.push_back(msg);
            break;
        }
        }
    }
}

template <int Irq>
void kernelIsr() {
    const std::vector<IsrOp>* ops = g_kernelIsrOps[Irq];
    for (const IsrOp& op : *ops) {
        switch (op.kind) {
        case IsrOp::Tick: TIMtick(); break;
        case IsrOp::SemPost: SEMpost(g_kw.objs[semaObj(op.target, World::Kernel)]); break;
        case IsrOp::EvtSet: EVTset(kernelTask(op.target), static_cast<uint32_t>(op.value)); break;
        case IsrOp::Resume: TSKresume(kernelTask(op.target)); break;
        case IsrOp::Suspend: TSKsuspend(kernelTask(op.target)); break;
        case IsrOp::MbxPut: MBXput(g_kw.mboxes[mboxObj(op.target, World::Kernel)], op.value, 0); break;
        case IsrOp::PrivPost: SEMpost(&kernelTask(op.target)->Priv); break;
        case IsrOp::Count: break;
        case IsrOp::MbxGet: {
            intptr_t msg = -1;
            g_kernelIsrLog.push_back(MBXget(g_kw.mboxes[mboxObj(op.target, World::Kernel)], &msg, 0));
            g_kernelIsrLog.push_back(msg);
            break;
        }
        }
    }
}

void kernelProbe(int32_t point) {
    Armed& a = g_kernelArm;
    // The short circuit counts an arrival only for the armed point in a step that has not fired
    // yet; e.g. occurrence 2 lets the first arrival pass and fires on the second.
    if (!a.inj || a.fired || point != a.inj->point || ++a.seen != a.inj->occurrence) return;
    a.fired = true;
    // The nested line has the higher priority (0x20 against 0x40), so a handler raised inside a
    // post can preempt the one doing the post.
    const int irq = point == kInsidePostPoint ? kNestedIrq : kIsrIrq;
    g_kernelIsrOps[irq] = &a.inj->ops;
    kt::irq(irq);
}

const Handler* modelProbe(int32_t point) {
    Armed& a = g_modelArm;
    // Same counting as kernelProbe, but against the model's arm.
    if (!a.inj || a.fired || point != a.inj->point || ++a.seen != a.inj->occurrence) return nullptr;
    a.fired = true;
    const std::vector<IsrOp>* ops = &a.inj->ops;
    // Captures the ops by pointer into the sequence, which lives for the whole run.
    g_modelHandler = [ops] { modelIsr(*ops); };
    return &g_modelHandler;
}

// The action as the running task can make it, its target resolved to a task
// or object number: "Idle" never waits nor holds a mutex nor returns, a task
// returns only when it holds no mutex (else the kernel halts), creations stay
// within the pools, and services that the set lacks become a plain
// reschedule. An unlock may come from a task that does not hold the mutex.
Action adapt(Action a, int me) {
    // Targets are resolved in the model's world once; both worlds then use the same numbers, so
    // they name the same task or object.
    const bool idle = me == kIdle;
    switch (a.kind) {
    case Action::SemWait: case Action::SemWaitBin: case Action::SemPost:
        a.target = static_cast<uint8_t>(semaObj(a.target, World::Model));
        // Idle's wait time becomes 0; the same goes for its mailbox reads and event waits below.
        if (idle) a.value = 0;
        break;
    case Action::MbxGet:
        a.target = static_cast<uint8_t>(mboxObj(a.target, World::Model));
        if (idle) a.value = 0;
        break;
    case Action::MbxPut:
        a.target = static_cast<uint8_t>(mboxObj(a.target, World::Model));
        if (idle) a.value2 = 0;
        break;
    case Action::MtxLock:  // a holder may be raised by inheritance: "Idle" stays at its level
        a.target = static_cast<uint8_t>(mutexObj(a.target, World::Model));
        if (idle) a.kind = Action::Schedule;
        break;
    case Action::EvtWaitAll: case Action::EvtWaitAny:
        if (idle) a.value2 = 0;
        break;
    case Action::Sleep:
        if (idle) a.kind = Action::Tick;
        break;
    case Action::MtxUnlock:  // by a task that does not hold it too: refused
        a.target = static_cast<uint8_t>(mutexObj(a.target, World::Model));
        break;
    case Action::Resume: case Action::Suspend: case Action::EvtSet: case Action::PrivPost:
        a.target = static_cast<uint8_t>(taskNumber(a.target, World::Model));
        break;
    case Action::SetPrio:
        a.target = static_cast<uint8_t>(taskNumber(a.target, World::Model));
        // A task to its own level: 1 the running task (a yield), 2 the target.
        if (a.value2 == 1 && !idle) a.target = static_cast<uint8_t>(me);
        if (a.value2 == 1 || a.value2 == 2) a.value = g_model.tasks[a.target].prio;
        if (!cfg::setPriority) a.kind = Action::Schedule;
        break;
    case Action::StkChk:  // any task, "Idle" too
        // Any task number, Idle and created tasks included.
        a.target = static_cast<uint8_t>(a.target % g_model.tasks.size());
        break;
    case Action::Create:  // creations lock the kernel mutex, which "Idle" must not wait for
        // g_creationsBegun counts creations that adapt let through; once three began, later ones
        // become a reschedule, so the pools never run out.
        if (!cfg::namedObjects || idle || g_creationsBegun == kMaxNewTasks) a.kind = Action::Schedule;
        break;
    case Action::TimerStart: case Action::TimerStop:
        if (!cfg::timerServices) a.kind = Action::Schedule;
        break;
    case Action::Return:  // "A&E" runs the driver itself; "Idle" and a holder of a mutex would halt
        // A task that owns a mutex stays put; the kernel would halt if it returned.
        if (me == 0 || idle || !g_model.tasks[me].owned.empty()) a.kind = Action::Schedule;
        break;
    case Action::End:  // any task, "Idle" and a holder of a mutex too: refused
        a.target = static_cast<uint8_t>(taskNumber(a.target, World::Model));
        // Ending exists only with static allocation; other sets reschedule instead.
        if (!cfg::staticAlloc) a.kind = Action::Schedule;
        break;
    case Action::Open:  // opens wait for the kernel mutex; "Idle" only looks tasks up
        // E.g. target 27 gives 27 % 20 = 7, namedObj(7) "s2"; in the pool set that becomes 9, the
        // mailbox "b2".
        a.target = static_cast<uint8_t>(a.target % kOpenTargets);
        if (!cfg::namedObjects) a.kind = Action::Schedule;
        if (idle) a.target = static_cast<uint8_t>(kNamedObjs + a.target % kLookups);
        // The pool set's semaphore pool is full from the start: only mailboxes are new there.
        if (cfg::poolAlloc && a.target < kNamedObjs && namedObj(a.target) >= kFirstNewObj &&
            kindOf(namedObj(a.target)) != Obj::Mbox)
            a.target = static_cast<uint8_t>(a.target + 2);
        break;
    default:
        break;
    }
    return a;
}

// Carries out the action on the model as the running task me; blocking calls and their results go
// through the model's own call machinery, which sets finished when the call completes.
void modelDo(const Action& a, int me) {
    Model& m = g_model;
    switch (a.kind) {
    case Action::SemWait: m.call(RQ_WAIT, Ref::obj(a.target), a.value); break;
    case Action::SemWaitBin: m.call(RQ_WAIT | RQ_RESET, Ref::obj(a.target), a.value); break;
    case Action::SemPost: m.call(RQ_SIGNAL, Ref::obj(a.target), 0); break;
    case Action::MtxLock: m.call(RQ_OWNER | RQ_WAIT | RQ_RESET, Ref::obj(a.target), a.value); break;
    case Action::MtxUnlock: m.call(RQ_OWNER | RQ_SIGNAL, Ref::obj(a.target), 0); break;
    // Sleep is a wait with time-out on the task's own Priv.
    case Action::Sleep: m.call(RQ_WAIT, Ref::obj(m.tasks[me].priv), a.value); break;
    case Action::SetPrio: m.call(RQ_PRIO | RQ_RESET, Ref::task(a.target), a.value); break;
    case Action::Resume: m.call(RQ_RESUME, Ref::task(a.target), 0); break;
    case Action::Suspend: m.call(RQ_RESUME | RQ_RESET, Ref::task(a.target), -1); break;
    case Action::EvtSet: m.call(RQ_EVENT, Ref::task(a.target), a.value); break;
    case Action::EvtWaitAll: case Action::EvtWaitAny: {
        Task& t = m.tasks[me];
        // Clears the Priv count and sets both masks exactly as kernelDo does on the kernel's task,
        // then waits on the Priv.
        m.objs[t.priv].value = 0;
        t.evtAND = static_cast<uint32_t>(a.value);
        t.evtOR = a.kind == Action::EvtWaitAny ? static_cast<uint32_t>(a.value) : 0;
        m.call(RQ_EVENT | RQ_WAIT, Ref::obj(t.priv), a.value2);
        break;
    }
    case Action::MbxPut:
        // The message goes in the task's mbxMsg before the put, so a put that blocks still carries
        // it.
        m.tasks[me].mbxMsg = a.value;
        m.call(RQ_MBX_PUT, Ref::obj(a.target), a.value2);
        break;
    case Action::MbxGet: m.call(RQ_MBX_GET, Ref::obj(a.target), a.value); break;
    case Action::Schedule: m.call(0, Ref{}, 0); break;
    case Action::Tick: m.interrupt([] { g_model.timTick(); }); break;
    case Action::Irq: {
        const std::vector<IsrOp>* ops = &a.handler;
        m.interrupt([ops] { modelIsr(*ops); });
        break;
    }
    // Timer number is the target modulo five, matching kernelDo.
    case Action::TimerStart: m.call(RQ_TIMSRV | RQ_OWNER, Ref::timer(a.target % kTimers), a.value); break;
    case Action::TimerStop: m.call(RQ_TIMSRV | RQ_RESET, Ref::timer(a.target % kTimers), 0); break;
    // The final argument marks the wait as the task's return; the kernel's TSKstart waits on the
    // Priv the same way.
    case Action::Return: m.call(RQ_WAIT, Ref::obj(m.tasks[me].priv), -1, true); break;
    case Action::PrivPost: m.call(RQ_SIGNAL, Ref::obj(m.tasks[a.target].priv), 0); break;
    // Ending a task is a resume with time-out removal on the target.
    case Action::End: m.call(RQ_RESUME | RQ_TOUT_REMOVE, Ref::task(a.target), 0); break;
    case Action::StkChk: m.finished = m.stackCheck(a.target, a.value != 0); break;  // no lock
    case Action::Open: {
        if (a.target >= kNamedObjs) {  // TSKgetID takes no lock
            // Task lookups take no lock, so the result is set at once.
            m.finished = m.findTask(kLookupNames[a.target - kNamedObjs]);
            break;
        }
        // Search, and create when the name is new, under the kernel mutex.
        const int o = namedObj(a.target);
        const int32_t size = a.value;
        // Runs once the lock is held: finds the object by name and kind, or creates it at its
        // fixed number, then unlocks.
        m.tasks[me].then = [o, size](int32_t) {
            Model& mm = g_model;
            int found = mm.findObject(kObjNames[o], kindOf(o));
            if (found == kNone) {
                mm.createObject(o, kObjNames[o], kindOf(o), size);
                found = o;
            }
            // Set before the unlock is pushed, so the open's result arrives after the kernel mutex
            // is given back.
            mm.tasks[mm.now].then = [found](int32_t) { g_model.finished = found; };
            mm.push(RQ_OWNER | RQ_SIGNAL, Ref::obj(kKernelMutex), 0);
        };
        m.call(RQ_OWNER | RQ_WAIT | RQ_RESET, Ref::obj(kKernelMutex), -1);
        break;
    }
    case Action::Create: {
        // Lock, build the dormant task and link it at the head of the task
        // list, unlock, then resume it when it starts at once.
        const std::string name = newTaskName(a);
        const int32_t level = a.value, bytes = a.value2;
        const bool start = autostart(a);
        m.tasks[me].then = [name, level, bytes, start](int32_t) {
            Model& mm = g_model;
            // Same numbering as adoptCreated: Priv 12 for the first created task, 13 for the
            // second.
            const int priv = kFirstNewPriv + static_cast<int>(mm.tasks.size()) - kTasks;
            const int t = mm.createTask(name, level, bytes, priv);
            // After the unlock the result is the new task; when it starts at once, a resume
            // follows and the result is set again after it.
            mm.tasks[mm.now].then = [t, start](int32_t) {
                Model& m2 = g_model;
                m2.finished = t;
                if (!start) return;
                m2.tasks[m2.now].then = [t](int32_t) { g_model.finished = t; };
                m2.push(RQ_RESUME, Ref::task(t), 0);
            };
            mm.push(RQ_OWNER | RQ_SIGNAL, Ref::obj(kKernelMutex), 0);
        };
        m.call(RQ_OWNER | RQ_WAIT | RQ_RESET, Ref::obj(kKernelMutex), -1);
        break;
    }
    case Action::Count: break;
    }
}

// Carries out the action on the kernel as G_OStaskNow; the value returned becomes the next
// checkpoint's result, compared with the model's finished.
int32_t kernelDo(const Action& a) {
    TaskDesc* self = G_OStaskNow;
    switch (a.kind) {
    case Action::SemWait: return SEMwait(g_kw.objs[a.target], a.value);
    case Action::SemWaitBin: return SEMwaitBin(g_kw.objs[a.target], a.value);
    case Action::SemPost: return SEMpost(g_kw.objs[a.target]);
    case Action::MtxLock: return MTXlock(g_kw.objs[a.target], a.value);
    case Action::MtxUnlock: return MTXunlock(g_kw.objs[a.target]);
    case Action::Sleep: return TSKsleep(a.value);
#if OS_SET_PRIORITY
    case Action::SetPrio: return TSKsetPrio(g_kw.tasks[a.target], a.value);
#endif
    case Action::Resume: return TSKresume(g_kw.tasks[a.target]);
    case Action::Suspend: return TSKsuspend(g_kw.tasks[a.target]);
    case Action::EvtSet: return EVTset(g_kw.tasks[a.target], static_cast<uint32_t>(a.value));
    case Action::EvtWaitAll: case Action::EvtWaitAny:
        // The same three writes modelDo makes before its event wait.
        self->Priv.Value = 0;
        self->EvtAND = static_cast<uint32_t>(a.value);
        self->EvtOR = a.kind == Action::EvtWaitAny ? static_cast<uint32_t>(a.value) : 0;
        return EVTwait(a.value2);
    case Action::MbxPut: return MBXput(g_kw.mboxes[a.target], a.value, a.value2);
    case Action::MbxGet: {
        intptr_t msg = 0;
        return MBXget(g_kw.mboxes[a.target], &msg, a.value);
    }
    // A reschedule, also the action for every kind that adapt turned into Schedule.
    case Action::Schedule: return OSschedule();
    case Action::Tick: kt::tick(); return -1;
    case Action::Irq:
        // The list lives in kernelAction, which stays put while the handler runs.
        g_kernelIsrOps[kIsrIrq] = &a.handler;
        kt::irq(kIsrIrq);
        return -1;
#if OS_TIMER_SERVICES
    case Action::TimerStart: return Velkor(RQ_TIMSRV | RQ_OWNER, &g_kw.timers[a.target % kTimers], a.value);
    case Action::TimerStop: return Velkor(RQ_TIMSRV | RQ_RESET, &g_kw.timers[a.target % kTimers], 0);
#endif
    // taskLoop sees the flag after this returns and leaves its loop.
    case Action::Return: g_returning = true; return -1;  // TSKstart then waits on the task's Priv
    case Action::PrivPost: return SEMpost(&g_kw.tasks[a.target]->Priv);
    case Action::StkChk: return TSKstkChk(g_kw.tasks[a.target], a.value);
#if OS_ALLOC == OS_ALLOC_STATIC
    case Action::End: return os::endTask(g_kw.tasks[a.target]);
#endif
#if OS_NAMED_OBJECTS
    case Action::Open: {
        // A lookup's result is the task number the name leads to, kNone when nothing is found.
        if (a.target >= kNamedObjs) return taskIndex(TSKgetID(kLookupNames[a.target - kNamedObjs]));
        const int o = namedObj(a.target);
        if (kindOf(o) == Obj::Mbox) return objIndex(&MBX__open(kObjNames[o], a.value)->Sema);  // an existing one keeps its size
        return objIndex(SEM__open(kObjNames[o], kindOf(o) == Obj::Mutex ? 1 : 0));
    }
    // The result is the new task's number; a second "w2" gets its own number by address.
    case Action::Create: return taskIndex(TSKcreate(newTaskName(a), a.value, a.value2, taskLoop, autostart(a) ? 1 : 0));
#endif
    // Kinds whose cases are compiled out reach here; adapt has already turned them into Schedule.
    default: return OSschedule();
    }
}

// _exit skips stdio's flushing at exit, so both streams are flushed first; forked children end
// this way without running atexit handlers.
[[noreturn]] void finish(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

void report(const char* what, const std::vector<std::string>& kernel, const std::vector<std::string>& modelFacts) {
    // Quiet runs only report failure through the exit status.
    if (!g_verbose) finish(1);
    std::fprintf(stderr, "seed %u: difference after step %zu: %s\n%s", g_seq->seed, g_next, what, g_trace.c_str());
    // Pairs lines by index: equal ones print once, differing ones as a K and M pair, and a missing
    // line on either side prints "-".
    for (size_t i = 0; i < kernel.size() || i < modelFacts.size(); ++i) {
        const std::string& k = i < kernel.size() ? kernel[i] : std::string("-");
        const std::string& m = i < modelFacts.size() ? modelFacts[i] : std::string("-");
        if (k == m)
            std::fprintf(stderr, "   %s\n", k.c_str());
        else
            std::fprintf(stderr, " K %s\n M %s\n", k.c_str(), m.c_str());
    }
    finish(1);
}

// Where every task comes back to after an action: compare, then go on.
void checkpoint(int32_t result) {
    // Every task reaches here with its last call's result; this compares the running task, the
    // result, the injection, the handler reads and all facts, in that order, and reports the first
    // that differs.
    const int me = taskIndex(G_OStaskNow);
    const std::vector<std::string> kernel = facts(observeKernel());
    const std::vector<std::string> modelFacts = facts(g_model);
    char what[160] = "";
    // A halted model is reported before anything else, since its other fields are not meaningful
    // then.
    if (g_model.halted)
        std::snprintf(what, sizeof what, "the model halted (post queue full)");
    else if (me != g_model.now)
        std::snprintf(what, sizeof what, "task %d goes on, the model says task %d", me, g_model.now);
    else if (result != g_model.finished)
        std::snprintf(what, sizeof what, "task %d's call returned %d, the model says %d", me, result, g_model.finished);
    else if (g_kernelArm.fired != g_modelArm.fired)
        std::snprintf(what, sizeof what, "the interrupt at the test point was %s by the kernel only",
                      g_kernelArm.fired ? "taken" : "not taken");
    else if (g_kernelIsrLog != g_modelIsrLog)
        std::snprintf(what, sizeof what, "an interrupt-side mailbox read differs");
    else if (kernel != modelFacts)
        std::snprintf(what, sizeof what, "the state differs");
    if (what[0]) report(what, kernel, modelFacts);
    // Injections last one step: both arms are cleared before the next action.
    g_kernelArm = Armed{};
    g_modelArm = Armed{};
    // Ends the run with status 0 once every action has been carried out and checked.
    if (g_next >= g_seq->actions.size()) {
        if (g_verbose) {
            std::fprintf(stderr, "seed %u: kernel and model agree after %zu steps\n%s", g_seq->seed, g_next, g_trace.c_str());
            for (const std::string& f : kernel) std::fprintf(stderr, "   %s\n", f.c_str());
        }
        finish(0);
    }
}

int32_t perform() {
    // The running task's number, which adapt uses for its limits.
    const int me = taskIndex(G_OStaskNow);
    // The sequence index advances before the action runs, so another task resuming inside this
    // call takes the next action.
    const Action a = adapt(g_seq->actions[g_next++], me);
    if (a.kind == Action::Create) ++g_creationsBegun;
    if (g_verbose) g_trace += "  " + std::to_string(g_next - 1) + ". task " + std::to_string(me) + ": " + describe(a) + "\n";
    // Each world's arm is set just before it carries the action out, so each counts test points
    // only in its own run.
    const bool armed = a.inject.point != 0;
    // The pointer goes into the sequence, not into the adapted copy, so it outlives this frame.
    if (armed) g_modelArm.inj = &g_seq->actions[g_next - 1].inject;
    modelDo(a, me);
    if (armed) g_kernelArm.inj = &g_seq->actions[g_next - 1].inject;
    static Action kernelAction;  // stays valid while tasks switch inside the call
    kernelAction = a;
    return kernelDo(kernelAction);
}

// The body of every worker and created task: compare, act, repeat, until a Return action; result
// carries each call's value into the next comparison.
void taskLoop() {
    int32_t result = -1;
    for (;;) {
        checkpoint(result);
        result = perform();
        if (g_returning) {
            g_returning = false;
            return;
        }
    }
}

// Idle's step: compare its last result, then carry out the next action.
void idleStep() {
    checkpoint(g_idleResult);
    g_idleResult = perform();
}

// Runs a sequence in this process and never returns: a checkpoint or report ends it with _exit.
[[noreturn]] void runHere(const Sequence& s, bool verbose) {
    g_seq = &s;
    g_verbose = verbose;
    // SIGALRM after twenty seconds ends the process, which runChild reports as a hang.
    alarm(20);  // a run that hangs is a finding too
    OSstart();
    G_OSisrTbl[0] = TIMtick;
    G_OSisrTbl[1 + kIsrIrq] = kernelIsr<kIsrIrq>;
    G_OSisrTbl[1 + kNestedIrq] = kernelIsr<kNestedIrq>;
    // Tick and kIsrIrq share a priority; only the nested line, at 0x20, preempts them.
    OShostSetPriority(OS_HOST_EXC_SYSTICK, 0x40);
    kt::irqPriority(kIsrIrq, 0x40);
    kt::irqPriority(kNestedIrq, 0x20);
    kt::onProbe(kernelProbe);
    kt::onIdle(idleStep);
    // Interrupts are enabled before setUp, so the world is built with interrupts on, and setUp's
    // observeKernel reads that state.
    OSintCtrl(1);
    setUp(s.seed);
    // Set after setUp, which replaces g_model wholesale and would drop a probe set earlier.
    g_model.probe = modelProbe;
    int32_t result = -1;
    for (;;) {
        checkpoint(result);
        result = perform();
    }
}

}  // namespace

// ---- generating, running, shrinking ----

Sequence generate(uint32_t seed, int length) {
    // Draws every action from one generator seeded with the seed alone, so a seed always gives the
    // same sequence and a shrunk sequence keeps its actions' values.
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    // Time-outs: 0 with one chance in three, else -1, 1, 2 or 3.
    auto tout = [&] { static const int32_t v[] = {0, 0, -1, 1, 2, 3}; return v[pick(6)]; };
    auto isrOp = [&] {
        IsrOp op;
        op.kind = static_cast<IsrOp::Kind>(pick(IsrOp::Count));
        op.target = static_cast<uint8_t>(pick(8));
        // Event bits 1 to 15 for event sets, else 500 to 999 as a message.
        op.value = op.kind == IsrOp::EvtSet ? 1 + pick(15) : 500 + pick(500);
        return op;
    };
    Sequence s;
    s.seed = seed;
    for (int i = 0; i < length; ++i) {
        Action a;
        // The End kind is drawn only when the kernel allocates statically.
        a.kind = static_cast<Action::Kind>(pick(cfg::staticAlloc ? Action::Count : Action::End));
        a.target = static_cast<uint8_t>(pick(8));
        switch (a.kind) {
        // Sleeps of 1 to 3 ticks, or -1 with one chance in eight.
        case Action::Sleep: a.value = pick(8) == 0 ? -1 : 1 + pick(3); break;
        case Action::SetPrio:
            a.value = pick(OS_LEVELS - 1);
            a.value2 = pick(3);  // 1 or 2: to its own level instead (adapt)
            break;
        case Action::EvtSet: a.value = 1 + pick(15); break;
        case Action::EvtWaitAll: case Action::EvtWaitAny:
            a.value = 1 + pick(15);
            a.value2 = tout();
            break;
        case Action::MbxPut:
            // Messages 100 plus the step index, so each is traced to its step.
            a.value = 100 + i;
            a.value2 = tout();
            break;
        case Action::TimerStart: a.value = 1 + pick(4); break;
        case Action::Open:
            // Any of 64 targets; adapt maps it onto opens and lookups.
            a.target = static_cast<uint8_t>(pick(64));
            a.value = 1 + pick(4);  // the size of a new mailbox
            break;
        case Action::Create:
            a.target = static_cast<uint8_t>(pick(6));
            a.value = pick(OS_LEVELS - 1);
            // One of the three stack sizes, which the pool set rounds as noted above.
            a.value2 = kNewStackBytes[pick(3)];
            break;
        case Action::StkChk:
            a.target = static_cast<uint8_t>(pick(16));
            a.value = pick(2);
            break;
        default: a.value = tout(); break;
        }
        if (a.kind == Action::Irq)
            for (int n = 1 + pick(3); n > 0; --n) a.handler.push_back(isrOp());
        // Ticks and handlers post from interrupts: they may be preempted inside a post.
        const bool posts = a.kind == Action::Irq || a.kind == Action::Tick;
        // One action in three gets an injection; ticks and handlers, with a second chance, two in
        // three.
        if (pick(3) == 0 || (posts && pick(2) == 0)) {
            a.inject.point = posts ? kInsidePostPoint : 1 + pick(5);
            // Occurrence 1 most of the time, 2 or 3 otherwise.
            a.inject.occurrence = 1 + (pick(3) == 0 ? pick(3) : 0);
            for (int n = 1 + pick(2); n > 0; --n) a.inject.ops.push_back(isrOp());
            // The tick handler is never preempted by itself.
            if (a.inject.point == kInsidePostPoint)
                for (IsrOp& op : a.inject.ops)
                    if (op.kind == IsrOp::Tick) op.kind = IsrOp::SemPost;
        }
        s.actions.push_back(a);
    }
    return s;
}

std::string describe(const Action& a) {
    // Indexed by Action::Kind, so the names must follow the enum's order; isrNames likewise
    // follows IsrOp::Kind.
    static const char* names[] = {"SEMwait", "SEMwaitBin", "SEMpost", "MTXlock", "MTXunlock", "TSKsleep", "TSKsetPrio",
                                  "TSKresume", "TSKsuspend", "EVTset", "EVTwait(all)", "EVTwait(any)", "MBXput", "MBXget",
                                  "OSschedule", "tick", "interrupt", "timer start", "timer stop", "return", "open",
                                  "SEMpost(Priv)", "TSKcreate", "TSKstkChk", "end"};
    static const char* isrNames[] = {"tick", "SEMpost", "EVTset", "TSKresume", "TSKsuspend", "MBXput", "MBXget", "SEMpost(Priv)"};
    std::string out = std::string(names[a.kind]) + " " + std::to_string(a.target) + " " + std::to_string(a.value) + " " +
                      std::to_string(a.value2);
    auto ops = [&](const std::vector<IsrOp>& v) {
        for (const IsrOp& op : v)
            out += std::string(" ") + isrNames[op.kind] + "(" + std::to_string(op.target) + "," + std::to_string(op.value) + ")";
    };
    if (!a.handler.empty()) {
        out += " handler:";
        ops(a.handler);
    }
    if (a.inject.point != 0) {
        out += " + at point " + std::to_string(a.inject.point) + "#" + std::to_string(a.inject.occurrence) + ":";
        ops(a.inject.ops);
    }
    return out;
}

bool runChild(const Sequence& s, bool verbose) {
    // Flushed before the fork so buffered output is not printed twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        if (!verbose) {
            // Quiet children discard output; only the exit status is read.
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
        }
        runHere(s, verbose);
    }
    int status = 0;
    // The exit status encodes the outcome: 0 agreement, 1 a difference, OS_HOST_HALT_STATUS a
    // kernel halt, kCheckerStatus a broken invariant, or a signal.
    waitpid(pid, &status, 0);
    if (verbose && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        if (WIFSIGNALED(status))
            std::fprintf(stderr, "seed %u: the run ended by signal %d (%s)\n", s.seed, WTERMSIG(status),
                         WTERMSIG(status) == SIGALRM ? "hung" : "model or kernel fault");
        else if (WEXITSTATUS(status) == OS_HOST_HALT_STATUS)
            std::fprintf(stderr, "seed %u: the kernel halted\n", s.seed);
        else if (WEXITSTATUS(status) == kCheckerStatus)
            std::fprintf(stderr, "seed %u: the kernel's invariant checker stopped the run\n", s.seed);
    }
    // Only a normal exit with status 0 counts as a pass.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Shortens a failing sequence while it still fails, running each trial in its own child.
Sequence shrink(const Sequence& s) {
    Sequence best = s;
    // Chunks halve each round: 8 actions try chunks of 4, 2 and 1; a one-action sequence is
    // returned unchanged.
    for (size_t chunk = best.actions.size() / 2; chunk >= 1; chunk /= 2) {
        for (size_t at = 0; at < best.actions.size();) {
            Sequence trial = best;
            const size_t end = std::min(at + chunk, trial.actions.size());
            trial.actions.erase(trial.actions.begin() + static_cast<long>(at), trial.actions.begin() + static_cast<long>(end));
            // A removal that keeps the failure is kept and the same position tried again; an empty
            // trial is never run.
            if (!trial.actions.empty() && !runChild(trial, false))
                best = trial;
            else
                at += chunk;
        }
        // Injections that the failure does not need.
        for (size_t i = 0; i < best.actions.size(); ++i) {
            // Each injection is dropped on its own, kept dropped only if the run still fails.
            if (best.actions[i].inject.point == 0) continue;
            Sequence trial = best;
            trial.actions[i].inject = Injection{};
            if (!runChild(trial, false)) best = trial;
        }
    }
    return best;
}

// Writes the sequence as C++ initializer text: the seed, then per action its kind, target, values,
// handler ops and injection with point, occurrence and ops.
std::string asScenario(const Sequence& s) {
    static const char* kinds[] = {"SemWait", "SemWaitBin", "SemPost", "MtxLock", "MtxUnlock", "Sleep", "SetPrio",
                                  "Resume", "Suspend", "EvtSet", "EvtWaitAll", "EvtWaitAny", "MbxPut", "MbxGet",
                                  "Schedule", "Tick", "Irq", "TimerStart", "TimerStop", "Return", "Open",
                                  "PrivPost", "Create", "StkChk", "End"};
    static const char* isrKinds[] = {"Tick", "SemPost", "EvtSet", "Resume", "Suspend", "MbxPut", "MbxGet", "PrivPost"};
    std::ostringstream out;
    out << "    {" << s.seed << ", {\n";
    for (const Action& a : s.actions) {
        auto ops = [&](const std::vector<IsrOp>& v) {
            out << "{";
            for (size_t i = 0; i < v.size(); ++i)
                out << (i ? ", " : "") << "{IsrOp::" << isrKinds[v[i].kind] << ", " << int(v[i].target) << ", " << v[i].value << "}";
            out << "}";
        };
        // Kinds by the enum's name, so the table must follow Action::Kind's order.
        out << "        {Action::" << kinds[a.kind] << ", " << int(a.target) << ", " << a.value << ", " << a.value2 << ", ";
        ops(a.handler);
        out << ", {" << a.inject.point << ", " << a.inject.occurrence << ", ";
        ops(a.inject.ops);
        out << "}";
        out << "},\n";
    }
    out << "    }},\n";
    return out.str();
}

}  // namespace model
