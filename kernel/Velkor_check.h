/* The kernel's invariant checker, in test builds only (OS_CHECK_INVARIANTS).
 *
 * At the end of every engine call the checker walks the ready lists, the wait
 * lists, the time-out list, the held-mutex chains, the mailboxes and, where
 * the set has it, the starvation queue, and stops the run at the first broken
 * invariant, naming it. Firmware images are built without it; there the call
 * sites compile to nothing.
 *
 * The heap and pool sets keep every task and object on the kernel's lists.
 * The static set keeps none: the checker then sees "A&E", "Idle", the tasks
 * on the ready and time-out lists, and what their creators register.
 */
#ifndef VELKOR_CHECK_H
#define VELKOR_CHECK_H

#include "Velkor.h"

/* Exit status of a run stopped by the checker (a halt is 86). */
#define OS_CHECK_FAILED_STATUS 87

#ifdef __cplusplus
extern "C" {
#endif

#if OS_CHECK_INVARIANTS
void OScheckKernel(void);
void OScheckTrackTask(TaskDesc *task);
void OScheckTrackMbox(MboxDesc *mbox);
/* Provided by the port: reports the broken invariant and ends the run with
 * OS_CHECK_FAILED_STATUS. */
void OScheckFailed(const char *what) __attribute__((noreturn));
#define OS_CHECK_TRACK_TASK(t) OScheckTrackTask(t)
#define OS_CHECK_TRACK_MBOX(m) OScheckTrackMbox(m)
#else
#define OS_CHECK_TRACK_TASK(t) ((void)0)
#define OS_CHECK_TRACK_MBOX(m) ((void)0)
#endif

#ifdef __cplusplus
}
#endif

#endif
