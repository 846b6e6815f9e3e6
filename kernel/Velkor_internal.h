// Kernel-internal helpers shared by the engine, start-up and object modules.
#ifndef VELKOR_INTERNAL_H
#define VELKOR_INTERNAL_H

#include "Velkor.h"
#include "Velkor_check.h"

#include <stdint.h>

#ifdef OS_PORT_HEADER
#include OS_PORT_HEADER  // what the port offers inline
#endif

// Engine test points: empty in every build except the kernel test builds,
// which define OS_TEST_PROBES to inject interrupts at exact engine points.
#ifdef OS_TEST_PROBES
extern "C" void OSprobe(int32_t point);
#define OS_PROBE(point) OSprobe(point)
#else
#define OS_PROBE(point) ((void)0)
#endif

// Step test points, in the same builds: each step, the pass, the exits and
// the switch name themselves (their function's name) with the request word
// as they find it, so that a test can follow a call through docs/engine.md's
// recipes.
#ifdef OS_TEST_PROBES
extern "C" void OSprobeStep(const char* step, int32_t rqst);
#define OS_PROBE_STEP(rqst) OSprobeStep(__func__, rqst)
#else
#define OS_PROBE_STEP(rqst) ((void)0)
#endif

// The invariant checker runs at the end of every engine call in test builds.
#if OS_CHECK_INVARIANTS
#define OS_CHECK_KERNEL() OScheckKernel()
#else
#define OS_CHECK_KERNEL() ((void)0)
#endif

enum OSprobePoint : int32_t {
    OS_PROBE_PASS_HEAD = 1,   // head of a pass, before posts are taken
    OS_PROBE_PASS_END = 2,    // end of a pass, before the decision to run another
    OS_PROBE_EXIT_STAGE = 3,  // exit stage, after its last look at the posts, word 3 set
    OS_PROBE_FINAL_EXIT = 4,  // after words 2 and 3 are cleared, before the late-post test
    OS_PROBE_POST = 5,        // in an interrupt's post, after the entry is queued and interrupts restored
    OS_PROBE_ISR_GET = 6,     // in an interrupt's MBXget, between its read of the slot and its store of MbxRd
    OS_PROBE_SWITCH_IN = 7,   // exit stage, a starvation head about to be switched in: its state read, not yet stored
};

#if OS_ALLOC == OS_ALLOC_STATIC
// Where ended tasks wait: nothing ever signals it, so an ended task is never
// resumed into the call it was in and takes nothing more (the CMSIS-RTOS
// layer's terminated and returned threads).
extern "C" SemaDesc g_EndedTasks;
#endif

namespace os {

// Tick counts are compared by the sign of their difference, so they may wrap.
inline int32_t tickDiff(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t tickAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

inline bool inInterrupt() { return G_OSstate[OS_STATE_ISR_WORD] != 0; }

// Masking around a post: the port's inline form where it has one.
#ifdef OS_PORT_INLINE_MASKING
using IntState = uint32_t;
inline IntState intMask() { return OSintMask(); }
inline void intRestore(IntState s) { OSintRestore(s); }
#else
using IntState = int32_t;
inline IntState intMask() { return OSintCtrl(0); }
inline void intRestore(IntState s) { OSintCtrl(s); }
#endif

// Creation services need the kernel mutex, which exists once OSstart has made
// "A&E", and a task to hold it: before that, or from a handler, they refuse.
inline bool creationAllowed() { return G_OSmtxOK != 0 && !inInterrupt(); }

// Creation services are serialised by the kernel mutex.
struct KernelLock {
    KernelLock() { MTXlock(G_OSmutex, -1); }
    ~KernelLock() { MTXunlock(G_OSmutex); }
    KernelLock(const KernelLock&) = delete;
    KernelLock& operator=(const KernelLock&) = delete;
};

// The checked builds' tests of a call at its entry, before anything changes
// (OS_CHECK_CALLS, Velkor_cfg.h): they halt with the reason named.
#if OS_CHECK_CALLS
void checkCall(int32_t request, const void* object);
#else
inline void checkCall(int32_t, const void*) {}
#endif

// Copy of a name for the heap set, the pointer itself for the pools.
const char* keepName(const char* name);

void fillStack(uint32_t* base, uint32_t* last);

#if OS_ALLOC == OS_ALLOC_STATIC
// The request that ends a task for good, whatever it waits for: it leaves its
// ready or wait list and its time-out, and waits on g_EndedTasks. 0 when done
// (a task that ends itself never returns); 1, with nothing changed, for
// "Idle", a task that holds a mutex or one that has ended already.
constexpr int32_t kEndTaskRequest = RQ_RESUME | RQ_TOUT_REMOVE;
inline int32_t endTask(TaskDesc* t) { return Velkor(kEndTaskRequest, t, 0); }
inline bool ended(const TaskDesc* t) { return t->Blocked == &g_EndedTasks; }
#endif

} // namespace os

#endif
