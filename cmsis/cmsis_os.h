/* cmsis_os: the CMSIS-RTOS interface (version 1.0 form, where osKernelStart
 * takes the main thread's definition) over the kernel's static option set.
 *
 * Contract:
 * - Every thread, mutex, semaphore and message queue is a static definition
 *   made by one of the osXxxDef macros below, with the kernel object embedded
 *   in it. Nothing is allocated or freed; there is no deletion.
 * - An Id is the address of the embedded kernel object (TaskDesc, SemaDesc,
 *   MboxDesc), so kernel code can use it directly. The machine word just
 *   before that object is the kind/state tag (TAG_*); every call checks it.
 * - Times are milliseconds, turned into ticks by OSmsToTicks: osWaitForever
 *   waits for ever, 0 to 2 ms are a single try (with the 5 ms tick).
 * - Messages are one machine word, wide enough for a pointer (64 bits on the
 *   host build).
 * - Only the functions declared here exist: no kernel or thread queries, no
 *   yield, timers, signal clear, memory pools, mail queues or deletion.
 *
 * Limits: creating a mutex, semaphore or message queue is not serialised:
 * create a definition before it is shared. Interrupt handlers may call
 * osSignalSet, osSemaphoreRelease, osMessagePut and osMessageGet; the other
 * calls refuse them (osErrorISR, -1 or NULL). Before osKernelStart only the
 * creations of mutexes, semaphores and message queues work; from a
 * timer-service callback none does (osErrorOS, or the kind's error value).
 * A thread whose function has returned or that was terminated has ended for
 * good, one that delays for ever is parked for good: the thread calls
 * refuse both. The contract, call by call: docs/kernel-api.md.
 */
#ifndef CMSIS_OS_H
#define CMSIS_OS_H

#include <stddef.h>
#include <stdint.h>

#include "Velkor.h"

#if OS_ALLOC != OS_ALLOC_STATIC
#error "the CMSIS-RTOS layer runs over the kernel's static option set (OS_ALLOC 0)"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Tick period the millisecond conversion assumes: the 5 ms tick that the
 * programs using this layer program into SysTick. */
#ifndef OS_TICK_PERIOD_US
#define OS_TICK_PERIOD_US 5000
#endif

#define osWaitForever 0xFFFFFFFFu

/* ---- kind/state tags: the _NEW value until the first creation ---- */
#define TAG_THRDEF_NEW  0xF29A82CCu
#define TAG_THRDEF      0xF29A82CBu
#define TAG_THRINST_NEW 0x8F4A66BCu
#define TAG_THRINST     0x8F4A66BBu
#define TAG_MTX_NEW     0x9E4A853Cu
#define TAG_MTX         0x9E4A853Bu
#define TAG_SEM_NEW     0xBA61D0F1u
#define TAG_SEM         0xBA61D0F0u
#define TAG_MSGQ_NEW    0x60CFEA83u
#define TAG_MSGQ        0x60CFEA82u

/* A caller may pass any 32-bit number as a priority (the layer refuses what
 * is out of range); in C++ the type holds every such number, as in C. */
#ifdef __cplusplus
#define OS_INT32_ENUM enum : int32_t
#else
#define OS_INT32_ENUM enum
#endif

typedef OS_INT32_ENUM {
    osPriorityIdle = -3,
    osPriorityLow = -2,
    osPriorityBelowNormal = -1,
    osPriorityNormal = 0,
    osPriorityAboveNormal = +1,
    osPriorityHigh = +2,
    osPriorityRealtime = +3,
    osPriorityError = 0x84
} osPriority;

typedef enum {
    osOK = 0,
    osEventSignal = 0x08,
    osEventMessage = 0x10,
    osEventTimeout = 0x40,
    osErrorParameter = 0x80,
    osErrorResource = 0x81,
    osErrorISR = 0x82,
    osErrorValue = 0x86,
    osErrorOS = 0xFF,
    osErrorTimeoutResource = 0xC1,
    os_status_reserved = 0x7FFFFFFF
} osStatus;

typedef void (*os_pthread)(void const *argument);

typedef TaskDesc *osThreadId;
typedef SemaDesc *osMutexId;
typedef SemaDesc *osSemaphoreId;
typedef MboxDesc *osMessageQId;

/* One thread of a definition. The thread Id is &task; the tag is the word
 * before it and the function the word before the tag. The static set's
 * TaskFct field of task stays 0: the function is pthread. */
typedef struct ThreadInstDesc {
    os_pthread pthread;
    uintptr_t tag;       /* 0, TAG_THRINST_NEW, then TAG_THRINST */
    TaskDesc task;
} ThreadInstDesc;

typedef struct os_thread_def {
    int16_t tpriority;   /* osPriority, osPriorityIdle..osPriorityRealtime */
    uint32_t instances;  /* threads that may ever be created from it */
    uint32_t stacksize;  /* bytes per thread (rounded down to 8) */
    os_pthread pthread;
    void *stack;         /* pool of every instance's stack */
    uint32_t used;       /* threads created so far; instances are never reused */
    const char *name;
    uintptr_t tag;       /* TAG_THRDEF_NEW, then TAG_THRDEF */
    ThreadInstDesc *threads;
} osThreadDef_t;

typedef struct os_mutex_def {
    const char *name;
    uintptr_t tag;       /* TAG_MTX_NEW, then TAG_MTX */
    SemaDesc mutex;
} osMutexDef_t;

typedef struct os_semaphore_def {
    int32_t max;         /* maximum count: the count given at creation */
    const char *name;
    uintptr_t tag;       /* TAG_SEM_NEW, then TAG_SEM */
    SemaDesc sema;
} osSemaphoreDef_t;

typedef struct os_messageQ_def {
    uint32_t queue_sz;   /* messages the queue holds */
    uint32_t item_sz;    /* size of the declared type; every message is one word */
    intptr_t *pool;      /* ring of queue_sz+1 words */
    const char *name;
    uintptr_t tag;       /* TAG_MSGQ_NEW, then TAG_MSGQ */
    MboxDesc mbox;
} osMessageQDef_t;

/* Result of osSignalWait and osMessageGet; value is meaningful only with
 * osEventSignal (signals) or osEventMessage (v, or p for a pointer). def is
 * never set. */
typedef struct {
    osStatus status;
    union {
        uintptr_t v;
        void *p;
        int32_t signals;
    } value;
    union {
        osMessageQId message_id;
    } def;
} osEvent;

/* ---- definitions ---- */
#ifdef __cplusplus
#define OS_ZERO_SEMA {}
#define OS_ZERO_MBOX {}
#else
#define OS_ZERO_SEMA {.Value = 0}
#define OS_ZERO_MBOX {.MbxSize = 0}
#endif

/* Bytes of a stack pool, in 8-byte units: instances x (stacksz + 8) - 8. */
#define OS_STACK_UNITS(instances, stacksz) ((((instances) * ((stacksz) + 8u)) - 8u + 7u) / 8u)

#if defined(osObjectsExternal)
#define osThreadDef(name, priority, instances, stacksz) extern osThreadDef_t os_thread_def_##name
#define osMutexDef(name) extern osMutexDef_t os_mutex_def_##name
#define osSemaphoreDef(name) extern osSemaphoreDef_t os_semaphore_def_##name
#define osMessageQDef(name, queue_sz, type) extern osMessageQDef_t os_messageQ_def##name
#else
/* The thread function is the function called name. */
#define osThreadDef(name, priority, instances, stacksz)                          \
    uint64_t os_stack_##name[OS_STACK_UNITS(instances, stacksz)];                \
    ThreadInstDesc os_sngltrd_##name[instances];                                 \
    osThreadDef_t os_thread_def_##name = {(priority), (instances), (stacksz),    \
                                          (name), os_stack_##name, 0, #name,     \
                                          TAG_THRDEF_NEW, os_sngltrd_##name}
#define osMutexDef(name) osMutexDef_t os_mutex_def_##name = {#name, TAG_MTX_NEW, OS_ZERO_SEMA}
#define osSemaphoreDef(name) \
    osSemaphoreDef_t os_semaphore_def_##name = {0, #name, TAG_SEM_NEW, OS_ZERO_SEMA}
#define osMessageQDef(name, queue_sz, type)                                        \
    intptr_t os_msgq_buff##name[(queue_sz) + 1];                                   \
    osMessageQDef_t os_messageQ_def##name = {(queue_sz), sizeof(type),             \
                                             os_msgq_buff##name, #name,            \
                                             TAG_MSGQ_NEW, OS_ZERO_MBOX}
#endif

#define osThread(name) (&os_thread_def_##name)
#define osMutex(name) (&os_mutex_def_##name)
#define osSemaphore(name) (&os_semaphore_def_##name)
#define osMessageQ(name) (&os_messageQ_def##name)

/* The kernel mutex G_OSmutex ("G_OSmutex"), created by OSstart. */
extern osMutexDef_t os_mutex_def_G_OSmutex;

/* The main thread's Id; defined by the program whose main thread it is. */
extern osThreadId G_TaskMainID;

/* ---- time ---- */
/* Kernel time-out for a millisecond time-out: -1 (for ever) for
 * osWaitForever, else the nearest tick count, at most the largest positive
 * tick count. */
int32_t OSmsToTicks(uint32_t millisec);

/* ---- kernel start, threads, delays, signals ---- */
/* Starts the kernel (the caller becomes "A&E" at osPriorityNormal), creates
 * the main thread and sleeps for ever. Returns only when refused, with
 * nothing started: osErrorParameter for a definition osThreadCreate would
 * refuse, osErrorOS once the kernel runs, osErrorISR from a handler. */
osStatus osKernelStart(osThreadDef_t *thread_def, void *argument);
/* NULL for a NULL or wrongly tagged definition, a priority out of range, a
 * stack below OS_STACK_MIN bytes, when every instance is used, before
 * osKernelStart, from a handler or a timer-service callback. A better thread
 * runs before the call returns. */
osThreadId osThreadCreate(osThreadDef_t *thread_def, void *argument);
osStatus osThreadSetPriority(osThreadId thread_id, osPriority priority);
/* Ends the thread at once and for good, whatever it waits for; a thread
 * that ends itself does not return. osErrorResource, nothing changed, for a
 * thread that holds a mutex or has ended. */
osStatus osThreadTerminate(osThreadId thread_id);
/* Always osEventTimeout; 0 to 2 ms return at once, osWaitForever parks the
 * thread for good. */
osStatus osDelay(uint32_t millisec);
/* Previous flags, or 0x80000000 for a bad or parked thread or negative
 * signals. From interrupts too. */
int32_t osSignalSet(osThreadId thread_id, int32_t signals);
/* signals 0: any flag; else all of them. Flags 0 to 30. The flags taken are
 * cleared; others that were pending stay pending. */
osEvent osSignalWait(int32_t signals, uint32_t millisec);

/* ---- mutexes, semaphores, message queues ---- */
/* A created definition is re-created (reset) only while nobody waits on its
 * object and, for a mutex, nobody holds it; otherwise NULL. Also NULL from a
 * handler or a timer-service callback; before osKernelStart they work. */
osMutexId osMutexCreate(osMutexDef_t *mutex_def);
osStatus osMutexWait(osMutexId mutex_id, uint32_t millisec);
osStatus osMutexRelease(osMutexId mutex_id);
/* The count is also the maximum. */
osSemaphoreId osSemaphoreCreate(osSemaphoreDef_t *semaphore_def, int32_t count);
/* Tokens seen before taking one (1 after a wait), 0 when none came, -1 for a
 * bad Id or an interrupt caller. */
int32_t osSemaphoreWait(osSemaphoreId semaphore_id, uint32_t millisec);
/* osErrorResource, nothing released, when the token would pass the maximum,
 * counting the releases handlers have queued and, from a handler, a thread's
 * release of it that the handler interrupted. */
osStatus osSemaphoreRelease(osSemaphoreId semaphore_id);
/* NULL for a queue_sz of 0 (no message would ever pass) or a NULL pool. */
osMessageQId osMessageCreate(osMessageQDef_t *queue_def, osThreadId thread_id);
/* From an interrupt handler the time-out is ignored and osOK means the
 * message will be delivered; osErrorResource when it might not fit (see
 * mbox_isr.h: also with one place left while the handler interrupted a
 * kernel call). */
osStatus osMessagePut(osMessageQId queue_id, uintptr_t info, uint32_t millisec);
osEvent osMessageGet(osMessageQId queue_id, uint32_t millisec);

#ifdef __cplusplus
}
#endif

#endif
