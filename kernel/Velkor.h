/* Velkor: the kernel's public interface.
 *
 * Every service is one call of the request engine Velkor(request, object,
 * argument). Called from a task it runs at once; called while an interrupt
 * handler runs (G_OSstate[OS_STATE_ISR_WORD] non-zero) it is queued in the post queue and
 * carried out when the outermost interrupt returns to a task. Results are 0
 * (success) or 1 (not available with a zero time-out, or the wait timed out).
 *
 * Descriptors are plain records that programs read and write directly; the
 * field order is fixed (the context switch finds SPsave at offset 0, the
 * CMSIS-RTOS layer embeds these records in its definitions). Fields of
 * features that the option set leaves out do not exist.
 */
#ifndef VELKOR_H
#define VELKOR_H

#include <stdint.h>
#include "Velkor_cfg.h"
#include "Velkor_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TaskDesc TaskDesc;
typedef struct SemaDesc SemaDesc;
typedef struct MboxDesc MboxDesc;
typedef void (*OStaskFct)(void);

/* Semaphore, mutex, mailbox header and every task's private semaphore. */
struct SemaDesc {
    TaskDesc *Waiters;   /* first waiter: better level first, then arrival */
    TaskDesc *Owner;     /* mutex holder; 0 = free or a plain semaphore */
    SemaDesc *MtxNext;   /* next mutex held by the same owner */
    const char *Name;    /* G_OSnoName when unnamed */
    SemaDesc *ObjNext;   /* next on g_SemaList / g_MutexList */
    int32_t Value;       /* tokens; mutex: 1 free, 0 locked, -n locked n+1 times */
};

struct TaskDesc {
    void *SPsave;        /* saved stack pointer while not running */
    SemaDesc Priv;       /* sleeping, suspension, dormancy and event waits */
    SemaDesc *Blocked;   /* object whose wait list holds the task; 0 = ready */
    TaskDesc *Next;      /* next in the ready list or the wait list */
    TaskDesc *Prev;      /* previous in that list (not meaningful in the first) */
    TaskDesc *Tail;      /* first task of a ready list only: the last task */
    const char *Name;
    TaskDesc *TaskNext;  /* next on g_TaskList */
    SemaDesc *MtxOwned;  /* first held mutex; the chain goes on through MtxNext */
    void *TaskArg;       /* free for the layers above; the kernel never touches it */
#if OS_ANTI_STARVE
    TaskDesc *StrvNext;
    TaskDesc *StrvPrev;
    TaskDesc *StrvTail;  /* head of the starvation queue only: its last task */
    int32_t StrvState;   /* STRV_OUT .. STRV_LEAVE */
    int32_t StrvOrig;    /* level at joining, restored at the end of the turn */
    int32_t StrvPrio;    /* ceiling: never raised above this level */
    int32_t StrvRun;     /* run budget in ticks while head */
    int32_t StrvWait;    /* ticks between two one-level raises */
#endif
    TaskDesc *ToutNext;
    TaskDesc *ToutPrev;  /* non-zero exactly while on g_TimeOutList */
    int32_t ToutExpiry;
    int32_t TimedOut;    /* added to the result of the current kernel call */
    int32_t Prio;
    int32_t SuspRqst;    /* 1 = suspension pending, carried out by the task itself */
#if OS_TIME_SLICE
    uint32_t RRcnt;
    int32_t RRtick;
    uint32_t RRmax;      /* 0 = never rotated */
#endif
#if OS_INHERITANCE
    int32_t PrioBase;
#endif
    uint32_t EvtPend;
    uint32_t EvtRcv;
    uint32_t EvtAND;     /* non-zero also marks an event wait under way */
    uint32_t EvtOR;
    intptr_t MbxMsg;     /* message put, or message received */
    uint32_t *StkBase;   /* lowest word of the stack */
    uint32_t *StkLast;   /* highest word; 0 = no stack information */
#if OS_ALLOC == OS_ALLOC_STATIC
    OStaskFct TaskFct;   /* function of a statically defined task */
#endif
};

/* Mailbox of one-word messages: a ring of MbxSize+1 words whose indices count
 * down and wrap from -1 to MbxSize; empty when MbxRd-1 (wrapped) == MbxWr,
 * full when MbxRd == MbxWr. */
struct MboxDesc {
    SemaDesc Sema;       /* Waiters: readers (ring empty) or writers (ring full) */
    intptr_t *MbxBuf;
    const char *Name;
    MboxDesc *ObjNext;
    int32_t MbxSize;
    int32_t MbxRd;
    int32_t MbxWr;
};

typedef struct PostEntry {
    intptr_t argument;
    int32_t request;
    void *object;
} PostEntry;

#if OS_TIMER_SERVICES
#define TS_ACT_CALL 0x7FFF
#define TS_ACT_STORE 0x6EEE
#define TS_ONESHOT_SPENT 0x8000 /* bit of TsAction: a one-shot expiry fires nothing */
typedef struct TimSrvDesc TimSrvDesc;
struct TimSrvDesc {
    TimSrvDesc *TsNext;
    TimSrvDesc *TsPrev;  /* non-zero exactly while listed */
    void *TsObj;         /* request object, or the word TS_ACT_STORE writes */
    void (*TsFct)(intptr_t);
    intptr_t TsArg;
    int32_t TsAction;    /* TS_ACT_CALL, TS_ACT_STORE or request bits */
    int32_t TsPeriod;    /* <= 0: one-shot */
    int32_t TsExpiry;
    intptr_t TsArgInc;
};
#endif

/* Request bits: one micro-operation each. */
#define RQ_RESET       0x0001
#define RQ_WAIT        0x0002
#define RQ_OWNER       0x0004
#define RQ_SIGNAL      0x0008
#define RQ_TOUT_REMOVE 0x0010
#define RQ_TOUT_INSERT 0x0020
#define RQ_TOUT_CHECK  0x0040
#define RQ_TO_WAIT     0x0080
#define RQ_TO_READY    0x0100
#define RQ_PRIO        0x0200
#define RQ_EVENT       0x0400
#define RQ_MBX_PUT     0x0800
#define RQ_MBX_GET     0x1000
#define RQ_RESUME      0x2000
#define RQ_STARVE      0x4000
#define RQ_TIMSRV      0x8000

#define STRV_OUT 0
#define STRV_QUEUED 1
#define STRV_HEAD 2
#define STRV_RAN 3
#define STRV_RESTORE 4
#define STRV_LEAVE 5

/* Pool sizes of the pool option set. */
#define OS_POOL_TASKS 8
#define OS_POOL_STACK_UNITS 896 /* 8-byte units: 7168 bytes */
#define OS_POOL_SEMAS 4
#define OS_POOL_MBOXES 7
#define OS_POOL_MBOX_WORDS 327

/* ---- global state ---- */
extern volatile int32_t G_OSstate[OS_STATE_WORDS]; /* words named in Velkor_state.h */
extern TaskDesc *volatile G_OStaskNow;
extern TaskDesc *g_TaskRdy[OS_LEVELS + 1];
extern PostEntry g_PostQueue[OS_POST_QUEUE];
extern volatile int32_t g_PostQueueRd;
extern volatile int32_t g_PostQueueWrt;
extern TaskDesc *volatile g_TimeOutList;
extern volatile int32_t g_TimeOutChkBusy;
extern volatile int32_t G_OStimCnt;
extern SemaDesc *G_OSmutex;
extern TaskDesc *TSKidle;
extern int32_t G_OSmtxOK;
extern const char G_OSnoName[];
extern const char G_OSprivName[];
#if OS_NAMED_OBJECTS
extern TaskDesc *g_TaskList;
extern SemaDesc *g_SemaList;
extern SemaDesc *g_MutexList;
extern MboxDesc *g_MboxList;
#endif
#if OS_TIMER_SERVICES
extern TimSrvDesc *volatile g_TimSrvList;
extern volatile int32_t g_TimSrvChkBusy;
#endif
#if OS_ANTI_STARVE
extern TaskDesc *volatile g_StrvList;
extern volatile int32_t g_StrvHoldCnt;
extern volatile int32_t g_StrvRunCnt;
extern volatile int32_t g_StrvTick;
#endif
#if OS_ALLOC == OS_ALLOC_STATIC
extern TaskDesc G_AdamEve_s_;
extern TaskDesc TSKidle_s_;
extern TaskDesc *G_AdamEve;
extern int32_t G_OSstarted;
#elif OS_ALLOC == OS_ALLOC_HEAP
extern SemaDesc g__OSmutex;
void *OS_alloc(int32_t bytes);
#else
extern SemaDesc g__OSmutex;
extern TaskDesc g_TaskPool[OS_POOL_TASKS];
extern int32_t g_TaskIdxPool;
extern uint64_t g_StackPool[OS_POOL_STACK_UNITS];
extern int32_t g_StackIdxPool;
extern SemaDesc g_SemaPool[OS_POOL_SEMAS];
extern int32_t g_SemaIdxPool;
extern MboxDesc g_MboxPool[OS_POOL_MBOXES];
extern int32_t g_MboxIdxPool;
extern intptr_t g_MboxBufPool[OS_POOL_MBOX_WORDS];
extern int32_t g_MboxBufIdxPool;
#endif

/* ---- the engine and its services ---- */
int32_t Velkor(int32_t request, void *object, intptr_t argument);

static inline int32_t OSschedule(void) { return Velkor(0, 0, 0); }
static inline int32_t SEMwait(SemaDesc *s, int32_t tout) { return Velkor(RQ_WAIT, s, tout); }
static inline int32_t SEMwaitBin(SemaDesc *s, int32_t tout) { return Velkor(RQ_WAIT | RQ_RESET, s, tout); }
static inline int32_t SEMpost(SemaDesc *s) { return Velkor(RQ_SIGNAL, s, 0); }
static inline int32_t MTXlock(SemaDesc *m, int32_t tout) { return Velkor(RQ_OWNER | RQ_WAIT | RQ_RESET, m, tout); }
static inline int32_t MTXunlock(SemaDesc *m) { return Velkor(RQ_OWNER | RQ_SIGNAL, m, 0); }
static inline int32_t TSKsleep(int32_t ticks) { return Velkor(RQ_WAIT, &G_OStaskNow->Priv, ticks); }
/* A level of the ready table, 0 .. OS_LEVELS-1: what TSKcreate and
 * TSKsetPrio take, and refuse otherwise. */
static inline int OSlevelValid(int32_t level) { return (uint32_t)level < (uint32_t)OS_LEVELS; }
#if OS_SET_PRIORITY
/* A level outside 0 .. OS_LEVELS-1 is refused: 1, and nothing changes.
 * "Idle" keeps its level: another one halts (OS_HALT_IDLE_LEVEL). */
static inline int32_t TSKsetPrio(TaskDesc *t, int32_t level) {
    if (!OSlevelValid(level)) return 1;
    return Velkor(RQ_PRIO | RQ_RESET, t, level);
}
#endif
static inline int32_t TSKresume(TaskDesc *t) { return Velkor(RQ_RESUME, t, 0); }
/* "Idle" is never suspended: that halts (OS_HALT_IDLE_SUSPENDED). */
static inline int32_t TSKsuspend(TaskDesc *t) { return Velkor(RQ_RESUME | RQ_RESET, t, -1); }
static inline int32_t EVTset(TaskDesc *t, uint32_t bits) { return Velkor(RQ_EVENT, t, (intptr_t)bits); }
static inline int32_t EVTwait(int32_t tout) { return Velkor(RQ_EVENT | RQ_WAIT, &G_OStaskNow->Priv, tout); }
static inline int32_t MBXrefill(MboxDesc *m) { return Velkor(RQ_MBX_GET | RQ_RESET, m, 0); }

/* ---- start-up, tasks, tick ---- */
/* A second call returns at once and changes nothing. */
void OSstart(void);
#if OS_ALLOC == OS_ALLOC_STATIC
/* Not in the static set, whose tasks are the CMSIS-RTOS layer's threads: a
 * call is refused at compile time. */
TaskDesc *TSKcreate(const char *name, int32_t prio, int32_t stackBytes, OStaskFct fct, int32_t autostart)
    __attribute__((unavailable("the static set has no TSKcreate: create the task with osThreadDef and osThreadCreate (cmsis_os.h)")));
#else
/* NULL, with nothing taken, before OSstart, from an interrupt handler, for a
 * level outside 0 .. OS_LEVELS-1, a stack smaller than OS_STACK_MIN bytes or
 * no task function. The stack is used rounded down to a multiple of 8 bytes. */
TaskDesc *TSKcreate(const char *name, int32_t prio, int32_t stackBytes, OStaskFct fct, int32_t autostart);
#endif
void TSKstart(OStaskFct fct);
/* -1 for a task without stack information, and for NULL. */
int32_t TSKstkChk(const TaskDesc *task, int32_t free);
#if OS_NAMED_OBJECTS
/* NULL or "" is the running task; a task created without a name is never
 * found, not even by "...". */
TaskDesc *TSKgetID(const char *name);
#endif
void TIMtick(void);

/* ---- named objects and mailbox transfer ---- */
#if OS_NAMED_OBJECTS
/* The largest mailbox MBX__open makes: its ring's byte count, (size + 1)
 * words, stays within int32_t. */
#define OS_MBOX_SIZE_MAX (INT32_MAX / (int32_t)sizeof(intptr_t) - 1)
/* Both return NULL before OSstart and from an interrupt handler; MBX__open
 * also for a size below 1 or above OS_MBOX_SIZE_MAX. */
SemaDesc *SEM__open(const char *name, int32_t type);
#ifdef __cplusplus
MboxDesc *MBX__open(const char *name, int32_t size, int32_t unused = 0);
#else
MboxDesc *MBX__open(const char *name, int32_t size, int32_t unused);
#endif
#endif
int32_t MBXput(MboxDesc *mbx, intptr_t msg, int32_t tout);
int32_t MBXget(MboxDesc *mbx, intptr_t *msg, int32_t tout);

/* ---- application hooks ---- */
void IdleTask(void);
void TIMcallBack(void);

/* ---- what the kernel needs from the processor port ---- */
typedef void (*OSisrFct)(void);
extern OSisrFct G_OSisrTbl[OS_ISR_SLOTS];
void OScontext(TaskDesc *next);
void *OSstack(void *base, int32_t size, OStaskFct arg);
int32_t OSintCtrl(int32_t enable);
/* Despite its name, not "in an interrupt handler": 1 when interrupts are
 * enabled (PRIMASK clear), 0 when they are masked. The engine asks it before
 * a rotation and a deferred suspension, which must not run inside a masked
 * section; whether a handler runs is G_OSstate[OS_STATE_ISR_WORD]. */
int32_t OSisrInfo(void);
void OSinvalidISR(void);
/* Interrupts off and an endless loop (test builds may report and stop instead). */
void OShalt(void) __attribute__((noreturn));

/* ---- why the system halted ----
 * Every halt of the kernel and its ports goes through OSfatal, which masks
 * interrupts, records the reason in G_OShalt and calls OShalt. A debugger
 * reads it after the stop ("print G_OShalt"); the host and the QEMU test
 * builds print it after "Velkor: system halted". */
typedef enum OShaltReason {
    OS_HALT_UNNAMED = 0,       /* OShalt() called directly, by a program or a layer */
    OS_HALT_POST_QUEUE_FULL,   /* an interrupt's post found OS_POST_QUEUE-1 pending */
    OS_HALT_WAIT_IN_HANDLER,   /* a handler asked for a take, lock, unlock, sleep or event wait */
    OS_HALT_STACK_OVERWRITTEN, /* the lowest stack word lost its pattern; Object: the task switched away from */
    OS_HALT_HEAP_EXHAUSTED,    /* heap set: OS_alloc got no block */
    OS_HALT_TASK_POOL,         /* pool set: a task descriptor past OS_POOL_TASKS */
    OS_HALT_STACK_POOL,        /* pool set: a stack larger than what is left of the pool */
    OS_HALT_SEMA_POOL,         /* pool set: a semaphore or mutex past OS_POOL_SEMAS */
    OS_HALT_MBOX_POOL,         /* pool set: a mailbox past OS_POOL_MBOXES */
    OS_HALT_RING_POOL,         /* pool set: a ring larger than what is left of the ring pool */
    OS_HALT_NO_CONTEXT,        /* host port: a switch to a task without a context; Object: that task */
    OS_HALT_HOST_TASKS,        /* host port: more task threads than it keeps */
    OS_HALT_HOST_THREAD,       /* host port: no host thread for a new task */
    OS_HALT_IDLE_RETURNED,     /* IdleTask returned: no task would be ready at the lowest level */
    OS_HALT_ENDED_HOLDING_MUTEX, /* a task function returned holding a mutex; Object: the task */
    OS_HALT_IDLE_SUSPENDED,    /* TSKsuspend of "Idle" */
    OS_HALT_IDLE_LEVEL,        /* TSKsetPrio of "Idle" to another level */
    OS_HALT_IDLE_WAITS,        /* "Idle" would wait; Object: what it would wait on */
    /* With OS_CHECK_CALLS (the checked builds: Velkor_cfg.h): */
    OS_HALT_BEFORE_START,      /* a service of the engine called before OSstart */
    OS_HALT_NULL_OBJECT,       /* a service called with a NULL object, or MBXget with nowhere to store */
    OS_HALT_MUTEX_AS_SEMAPHORE, /* SEMwait, SEMwaitBin or SEMpost on a mutex; Object: the mutex */
    OS_HALT_SEMAPHORE_AS_MUTEX, /* MTXlock on a semaphore; Object: the semaphore */
    OS_HALT_CALL_IN_ENGINE,    /* a service called inside the engine (a timer-service callback) */
    /* Cortex-M3 port: a fault exception, by the exception taken (HardFault
     * also for a fault of the other three while they are disabled, as they
     * are at reset); Object: the running task; the port's G_OSfault holds
     * the fault registers and the stacked pc and lr. */
    OS_HALT_HARD_FAULT,
    OS_HALT_MEMMANAGE_FAULT,
    OS_HALT_BUS_FAULT,
    OS_HALT_USAGE_FAULT
} OShaltReason;
typedef struct OShaltInfo {
    OShaltReason Reason;
    const void *Object;        /* the task or object concerned; 0 = none */
} OShaltInfo;
extern OShaltInfo G_OShalt;
void OSfatal(OShaltReason reason, const void *object) __attribute__((noreturn));
/* The halt line, "Velkor: system halted: <reason>\n", written in pieces. */
void OShaltReport(void (*write)(const char *text));

/* The kernel mutex of the static option set comes from the CMSIS-RTOS layer. */
#if OS_ALLOC == OS_ALLOC_STATIC
SemaDesc *OSstaticMutex(void);
#endif

#ifdef __cplusplus
}
#endif

#endif
