/* lwIP's OS layer over the native kernel services (kernel heap option set).
 *
 * Handles are kernel descriptors: a mailbox is a MboxDesc, a semaphore a
 * SemaDesc, a mutex the SemaDesc of a kernel mutex, a thread its TaskDesc.
 * A handle is valid when non-NULL. Kernel objects are never deleted: a
 * released mailbox, semaphore or mutex is parked in a table of
 * LWIP_PARK_SLOTS entries and handed out again by a later creation; a
 * release that finds its table full halts the system, as does a request for
 * more than LWIP_PARK_SLOTS lwIP threads.
 *
 * Millisecond time-outs become kernel ticks of OS_TICK_PERIOD_US, rounded to
 * the nearest tick: 1 and 2 ms are a single try, 3 ms one tick. lwIP's time-out
 * 0 waits for ever. The time a fetch or a wait took is measured in ticks and
 * reported in milliseconds (a multiple of the tick period).
 *
 * lwIP's critical section is the layer's own kernel mutex "LWIP Park"; it is
 * recursive, so protected sections nest, and must not be taken from
 * interrupt handlers. sys_sem_signal, sys_mbox_trypost and
 * sys_mbox_trypost_fromisr may be called from interrupt handlers; there a
 * post answered ERR_OK will be delivered, and one that might not fit gets
 * ERR_MEM (mbox_isr.h).
 */
#ifndef VELKOR_LWIP_NATIVE_SYS_ARCH_H
#define VELKOR_LWIP_NATIVE_SYS_ARCH_H

#ifdef __cplusplus
extern "C" {
#endif

struct MboxDesc;
struct SemaDesc;
struct TaskDesc;

typedef struct MboxDesc *sys_mbox_t;
typedef struct SemaDesc *sys_sem_t;
typedef struct SemaDesc *sys_mutex_t;
typedef struct TaskDesc *sys_thread_t;
typedef int sys_prot_t;

#define SYS_MBOX_NULL ((sys_mbox_t)0)
#define SYS_SEM_NULL ((sys_sem_t)0)

#ifndef OS_TICK_PERIOD_US
#define OS_TICK_PERIOD_US 5000 /* the 5 ms tick of the network images */
#endif

#define LWIP_PARK_SLOTS 16

#ifdef __cplusplus
}
#endif

#endif
