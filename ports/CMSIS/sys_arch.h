/* lwIP's OS layer over the CMSIS-RTOS functions (static kernel option set).
 *
 * Everything is static: 16 message-queue, 16 semaphore and 16 mutex
 * definitions, each held by a slot of its table, and one thread definition
 * with LWIP_MAX_TASK instances that carries every lwIP thread. A creation
 * takes the first free slot whose definition can be (re-)created (one that a
 * thread still waits on is passed over; ERR_MEM when none is left); a release
 * only marks the slot free. A mailbox, semaphore or mutex handle is the address of
 * its DefSlot, whose first field is the CMSIS Id (NULL = free slot); a thread
 * handle is the address of its ThreadSlot. A handle is valid when non-NULL.
 *
 * Every mailbox holds 64 messages whatever size lwIP asks for. A semaphore
 * made with count c takes at most 255 signals above c; further signals are
 * refused and lost. Millisecond time-outs go to the CMSIS-RTOS calls, which
 * round them to ticks (1 and 2 ms are a single try); lwIP's 0 waits for ever.
 * Fetches and waits that succeed report 0: the time waited is not measured.
 *
 * lwIP threads get the definition's 2048-byte stacks: a larger request
 * gives NULL. A request beyond LWIP_MAX_TASK threads never returns: the
 * caller waits for ever and the other threads go on. lwIP's critical section
 * is the port's mutex G_LWIPmutex (recursive); not for interrupt handlers.
 * sys_sem_signal, sys_mbox_trypost and sys_mbox_trypost_fromisr may be
 * called from interrupt handlers; there a post answered ERR_OK will be
 * delivered, and one that might not fit gets ERR_MEM (osMessagePut).
 */
#ifndef VELKOR_LWIP_CMSIS_SYS_ARCH_H
#define VELKOR_LWIP_CMSIS_SYS_ARCH_H

#ifdef __cplusplus
extern "C" {
#endif

#ifndef LWIP_MAX_TASK
#define LWIP_MAX_TASK 6
#endif
#ifndef OS_TICK_PERIOD_US
#define OS_TICK_PERIOD_US 5000 /* the 5 ms tick, as the CMSIS-RTOS layer assumes */
#endif
#define LWIP_SLOTS 16
#define LWIP_THREAD_STACK 2048
#define LWIP_MBOX_MESSAGES 64

/* One slot of a definition table: Id is the object's CMSIS Id while the slot
 * is in use, NULL while it is free; Def is the definition it always holds. */
typedef struct DefSlot {
    void *Id;
    void *Def;
} DefSlot;

/* One lwIP thread, in creation order; never released. */
typedef struct ThreadSlot {
    void (*function)(void *arg);
    void *argument;
    const char *name;
} ThreadSlot;

typedef DefSlot *sys_mbox_t;
typedef DefSlot *sys_sem_t;
typedef DefSlot *sys_mutex_t;
typedef ThreadSlot *sys_thread_t;
typedef int sys_prot_t;

#define SYS_MBOX_NULL ((sys_mbox_t)0)
#define SYS_SEM_NULL ((sys_sem_t)0)

#ifdef __cplusplus
}
#endif

#endif
