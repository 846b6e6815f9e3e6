/* Kernel build options.
 *
 * A build names its option set with OS_ALLOC (0 static, 1 heap, 2 pools); every
 * other option takes the value of that set unless the build gives it. The
 * options are plain macros because C code, assembly and field layouts need
 * them; C++ code reads them through the constexpr mirror in namespace cfg.
 */
#ifndef VELKOR_CFG_H
#define VELKOR_CFG_H

#define OS_ALLOC_STATIC 0 /* CMSIS-RTOS images: descriptors inside the layer's definitions */
#define OS_ALLOC_HEAP 1   /* native web server images and the file shell */
#define OS_ALLOC_POOLS 2  /* kernel demonstration images */

#ifndef OS_ALLOC
#error "OS_ALLOC must name the kernel option set (0 static, 1 heap, 2 pools)"
#endif

#if OS_ALLOC == OS_ALLOC_STATIC
#define OS_SET_LEVELS 7
#define OS_SET_NAMED 0
#define OS_SET_PRIO 1
#define OS_SET_INHERIT 0
#define OS_SET_SLICE 0
#define OS_SET_STARVE 0
#define OS_SET_TIMSRV 1
#elif OS_ALLOC == OS_ALLOC_HEAP
#define OS_SET_LEVELS 5
#define OS_SET_NAMED 1
#define OS_SET_PRIO 0
#define OS_SET_INHERIT 0
#define OS_SET_SLICE 0
#define OS_SET_STARVE 0
#define OS_SET_TIMSRV 0
#elif OS_ALLOC == OS_ALLOC_POOLS
#define OS_SET_LEVELS 11
#define OS_SET_NAMED 1
#define OS_SET_PRIO 1
#define OS_SET_INHERIT 1
#define OS_SET_SLICE 1
#define OS_SET_STARVE 1
#define OS_SET_TIMSRV 0
#else
#error "OS_ALLOC must be 0 (static), 1 (heap) or 2 (pools)"
#endif

#ifndef OS_LEVELS
#define OS_LEVELS OS_SET_LEVELS
#endif
#ifndef OS_NAMED_OBJECTS
#define OS_NAMED_OBJECTS OS_SET_NAMED
#endif
#ifndef OS_SET_PRIORITY
#define OS_SET_PRIORITY OS_SET_PRIO
#endif
#ifndef OS_INHERITANCE
#define OS_INHERITANCE OS_SET_INHERIT
#endif
#ifndef OS_TIME_SLICE
#define OS_TIME_SLICE OS_SET_SLICE
#endif
#ifndef OS_ANTI_STARVE
#define OS_ANTI_STARVE OS_SET_STARVE
#endif
#ifndef OS_TIMER_SERVICES
#define OS_TIMER_SERVICES OS_SET_TIMSRV
#endif

/* Combinations the kernel does not support are refused here rather than left
 * to fail somewhere in the kernel's sources. Every combination accepted here
 * builds (tests/options compiles each single override of each set). */
#if OS_NAMED_OBJECTS != OS_SET_NAMED
#error "OS_NAMED_OBJECTS is fixed by OS_ALLOC: the heap and pool sets find every task through g_TaskList, the static set has no object lists"
#endif
#if OS_ALLOC == OS_ALLOC_STATIC && !OS_SET_PRIORITY
#error "OS_SET_PRIORITY is needed by the static set: OSstart gives A&E its level with TSKsetPrio"
#endif
#if OS_ALLOC == OS_ALLOC_STATIC && (OS_INHERITANCE || OS_TIME_SLICE || OS_ANTI_STARVE)
#error "OS_INHERITANCE, OS_TIME_SLICE and OS_ANTI_STARVE are not available in the static set: its A&E and Idle descriptors have no such fields"
#endif
/* Inheritance keeps PrioBase and re-sorts through the level change. */
#if OS_INHERITANCE && !OS_SET_PRIORITY
#error "OS_INHERITANCE needs OS_SET_PRIORITY"
#endif
#if OS_ANTI_STARVE && !OS_SET_PRIORITY
#error "OS_ANTI_STARVE needs OS_SET_PRIORITY"
#endif
/* A turn on the starvation queue ends by the task's slice settings. */
#if OS_ANTI_STARVE && !OS_TIME_SLICE
#error "OS_ANTI_STARVE needs OS_TIME_SLICE"
#endif
#if OS_LEVELS < 2
#error "OS_LEVELS must be at least 2: the lowest level belongs to Idle"
#endif

/* OS_CHECK_CALLS: the engine checks every call at its entry, before anything
 * changes, and halts with a named reason on a call before OSstart, a NULL
 * object, a semaphore service on a mutex or a mutex service on a semaphore
 * (as far as the kernel can tell them apart), and a call from inside the
 * engine (a timer-service callback). These tests sit on the path of every
 * call, so firmware leaves them out unless it asks (VELKOR_CHECK_CALLS in
 * the build, docs/kernel-api.md); the host builds, the simulator images and
 * the QEMU test images have them. The checks that cost no figure (the
 * kernel's own tasks, creation, start) are made in every build. */
#ifndef OS_CHECK_CALLS
#define OS_CHECK_CALLS 0
#endif

#define OS_ISR_SLOTS 241 /* slot 0 SysTick, slot n+1 device interrupt n */
#define OS_POST_QUEUE 32
#define OS_STACK_PATTERN 0xFAEEDA7Au
/* Smallest stack TSKcreate takes: a task's first frame (40 bytes in both
 * ports) and one 8-byte unit below it, whose lowest word the switch checks. */
#define OS_STACK_MIN 48

#ifdef __cplusplus
namespace cfg {
inline constexpr int levels = OS_LEVELS;
inline constexpr int idleLevel = OS_LEVELS - 1;
inline constexpr bool staticAlloc = OS_ALLOC == OS_ALLOC_STATIC;
inline constexpr bool heapAlloc = OS_ALLOC == OS_ALLOC_HEAP;
inline constexpr bool poolAlloc = OS_ALLOC == OS_ALLOC_POOLS;
inline constexpr bool namedObjects = OS_NAMED_OBJECTS != 0;
inline constexpr bool setPriority = OS_SET_PRIORITY != 0;
inline constexpr bool inheritance = OS_INHERITANCE != 0;
inline constexpr bool timeSlice = OS_TIME_SLICE != 0;
inline constexpr bool antiStarve = OS_ANTI_STARVE != 0;
inline constexpr bool timerServices = OS_TIMER_SERVICES != 0;
inline constexpr bool checkCalls = OS_CHECK_CALLS != 0;
} // namespace cfg
#endif

#endif
