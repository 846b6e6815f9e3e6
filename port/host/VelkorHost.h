/* The host port: runs the kernel on Linux in place of the Cortex-M3 core.
 *
 * Every task runs on a thread of its own, and exactly one thread, the one
 * holding the baton, executes at a time: that thread is the processor.
 * Exceptions (SysTick = 15, device interrupt n = 16 + n) are raised here and
 * dispatched on the processor thread with the same G_OSstate handshake as the
 * Cortex-M3 dispatcher, including the deferred engine run at the exit of the
 * outermost interrupt. PRIMASK is simulated: an exception raised while masked,
 * or while a handler of equal or better priority runs, stays pending until it
 * can be taken.
 *
 * Deterministic use (tests): nothing runs by itself; code raises an exception
 * at an exact point and it is taken there, as the processor would take it at
 * that instruction. Free-running use (images): a ticker thread raises SysTick
 * at the programmed period and device models raise interrupts from their own
 * threads; the processor thread is interrupted by a signal.
 */
#ifndef VELKOR_HOST_H
#define VELKOR_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OS_HOST_HALT_STATUS 86 /* exit status of a halted system */
#define OS_HOST_EXC_SYSTICK 15
#define OS_HOST_EXC_IRQ(n) (16 + (n))

/* Raise an exception on the processor thread (deterministic use). */
void OShostRaise(int32_t exception);
/* Raise an exception from any thread (device models, the ticker). Raised at
 * host speed from several threads, handlers can run far more often than any
 * device would and overflow the kernel's post queue: pace such raises (one
 * outstanding, the next after the handler ran). */
void OShostRaiseAsync(int32_t exception);
/* NVIC-style priority: numerically smaller preempts larger; all start at 0. */
void OShostSetPriority(int32_t exception, int32_t priority);
/* The exception being handled now, 0 in thread mode. */
int32_t OShostActiveException(void);

/* Free-running SysTick: period in microseconds of simulated time, divided by
 * the time scale in real time (scale 1 = real time). Period 0 stops it. */
void OShostStartTicker(uint32_t periodUs);
void OShostSetTimeScale(uint32_t scale);
/* Sets the kernel's tick count, before the tick starts (a run that begins
 * late in the count, e.g. just before a clock wraps). */
void OShostSetTickCount(int32_t ticks);
/* What WFI does on the host: wait briefly for an interrupt. */
void OShostWaitForInterrupt(void);

/* Ends the host process with `status`, from any thread, also from a handler
 * (in free-running use a signal handler on the processor thread): masks
 * simulated interrupts and stops the ticker, so that no task runs on;
 * flushes stdout and stderr; runs the exit hooks; then _exit(status). Every
 * wait is bounded, so a stop never hangs: a stream whose lock another thread
 * keeps is left unflushed. A halt (86) and a checker stop (87) end the same
 * way, their line on stderr after everything the program printed. */
void OShostExit(int status) __attribute__((noreturn));
/* Adds a hook that OShostExit runs before the process ends, in the order
 * added (at most 8; more are ignored). The simulator drains its console
 * with one. A hook may run in a signal handler whose interrupted code holds
 * a lock, so it takes none that the program's code takes, bounds its waits
 * and must not end the process itself. */
void OShostAtExit(void (*hook)(void));

/* Brackets for host C library calls from tasks in free-running use: while
 * inside, the processor thread is not interrupted. */
void OShostLibEnter(void);
void OShostLibLeave(void);

#ifdef __cplusplus
}
#endif

#endif
