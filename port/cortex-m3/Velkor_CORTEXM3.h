/* Velkor_CORTEXM3: the kernel's Cortex-M3 (ARMv7-M) port.
 *
 * Everything runs privileged on the main stack pointer: tasks, the engine and
 * interrupt handlers. Interrupts are masked through PRIMASK only; PendSV and
 * the process stack pointer are not used. All exceptions from SysTick (15) up
 * enter through ISRdispatch, which runs the handler from G_OSisrTbl on the
 * interrupt stack and, at the exit of the outermost interrupt to a task with
 * posts pending, returns into the engine in thread mode through a fake
 * exception frame. The engine returns into a stub whose SVC 0 drops its own
 * frame, so the interrupted task resumes with all its registers.
 *
 * This header is read by the port's assembly and C++ alike: options, the
 * offsets the assembly uses (each one checked against the C++ layout in
 * Velkor_CORTEXM3.cpp) and, for C and C++, the port's symbols.
 */
#ifndef VELKOR_CORTEXM3_H
#define VELKOR_CORTEXM3_H

/* ---- options of the port module ---- */
#ifndef OS_STACK_SIZE
#define OS_STACK_SIZE 1024 /* start-up stack: main, then the task "A&E" */
#endif
#ifndef OS_ISR_STACK
#define OS_ISR_STACK 1024 /* interrupt stack of the outermost interrupt and its nest */
#endif
#ifndef OS_HANDLE_PSR_Q
#define OS_HANDLE_PSR_Q 0 /* the context switch keeps the Q flag per task */
#endif
#ifndef OS_SYSTEM_INIT
#define OS_SYSTEM_INIT 0 /* reset enters ResetStub, which calls SystemInit first */
#endif

/* ---- layout facts shared by the assembly and the C++ checks ---- */
/* Byte offsets of the words of G_OSstate, from the kernel's word indices. */
#include "Velkor_state.h"
#define OS_STATE_ISR (4 * OS_STATE_ISR_WORD)       /* a handler is running */
#define OS_STATE_NOPOST (4 * OS_STATE_NOPOST_WORD) /* non-zero = nothing posted since the last look */
#define OS_STATE_ENGINE (4 * OS_STATE_ENGINE_WORD) /* the engine is running */
#define OS_STATE_EXIT (4 * OS_STATE_EXIT_WORD)     /* the engine has made its last look at the posts */
#define OS_STATE_LATE (4 * OS_STATE_LATE_WORD)     /* late post */
#define OS_STATE_BYTES (4 * OS_STATE_WORDS)

#define OS_TASK_SPSAVE 0 /* TaskDesc: saved stack pointer */

/* Basic exception frame, as the processor stacks it (no FPU state). */
#define OS_EXC_R0 0
#define OS_EXC_LR 20
#define OS_EXC_PC 24
#define OS_EXC_XPSR 28
#define OS_EXC_FRAME_BYTES 32
#define OS_XPSR_THUMB 0x01000000 /* T bit, no exception number, flags clear */
#define OS_EXC_RETURN_PSP 4      /* EXC_RETURN bit 2: the frame is on the process stack */

/* Saved context of a task that is not running, from SPsave upwards. */
#define OS_CTX_QWORD 0 /* Q word, or the first argument of TSKstart */
#define OS_CTX_RETURN 36 /* where the task continues */
#define OS_CTX_FRAME_BYTES 40
#define OS_APSR_Q 0x08000000

#define OS_FIRST_VECTOR_ISR 15 /* SysTick; exception 16+n is device interrupt n */
#define OS_VECTORS 256
#define OS_VECTOR_ISR_SLOTS (OS_VECTORS - OS_FIRST_VECTOR_ISR) /* 241 */

#define OS_SVC_RETURN 0 /* SVC number of the return stub */
#define OS_SVC_IMMEDIATE (-2) /* the 16-bit SVC's immediate byte, from its return address */

#if (OS_STACK_SIZE % 8) != 0 || (OS_ISR_STACK % 8) != 0
#error "OS_STACK_SIZE and OS_ISR_STACK must be multiples of 8"
#endif

#ifndef __ASSEMBLER__
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stacks, from low to high addresses: the start-up stack, then directly
 * above it the interrupt stack. Vector word 0 is StackBaseISR. */
extern uint32_t __stack_base[];
extern uint32_t __initial_sp[];
extern uint32_t StackBaseISR[];
extern uint32_t StackISR[];

/* The vector table at the boot address (also __Vectors, g_pfnVectors). */
extern const uint32_t __vector_table[OS_VECTORS];

void ISRdispatch(void);
void SVCdispatch(void);
/* The return stub of a deferred engine run; SVC 0 belongs to it alone. */
void OSreturnStub(void);

/* Default handlers, weak: the four fault handlers are OSfaultEntry, which
 * records the fault and halts; NMI, DebugMon and PendSV loop; SVC_Handler
 * returns. */
void NMI_Handler(void);
void HardFault_Handler(void);
void MemManage_Handler(void);
void BusFault_Handler(void);
void UsageFault_Handler(void);
void DebugMon_Handler(void);
void PendSV_Handler(void);
void SVC_Handler(void);

/* The fault record. A fault exception halts through OSfault with the reason
 * OS_HALT_HARD_FAULT, _MEMMANAGE_FAULT, _BUS_FAULT or _USAGE_FAULT (the
 * exception taken) and the running task as G_OShalt.Object, once this is
 * filled. A debugger reads it after the stop ("print/x G_OSfault"); the QEMU
 * test builds print it on a line of its own after the halt line. */
typedef struct OSfaultInfo {
    uint32_t CFSR;      /* MemManage (bits 0-7), BusFault (8-15), UsageFault (16-31) status */
    uint32_t HFSR;      /* bit 30 FORCED: a fault of the other three, escalated */
    uint32_t MMFAR;     /* the faulting address while CFSR bit 7 (MMARVALID) is set, else 0 */
    uint32_t BFAR;      /* the faulting address while CFSR bit 15 (BFARVALID) is set, else 0 */
    uint32_t ExcReturn; /* bit 2: the frame is on the process stack; bit 3 clear: a handler faulted */
    const void *Sp;     /* where the processor stacked the frame */
    const void *Pc;     /* the stacked pc and lr; 0 when Sp lay outside RAM */
    const void *Lr;
} OSfaultInfo;
extern OSfaultInfo G_OSfault;
/* Entered from OSfaultEntry on the interrupt stack, with the frame's address,
 * EXC_RETURN and the stacked lr and pc as read there. */
void OSfault(const uint32_t *frame, uint32_t excReturn, uint32_t lr, uint32_t pc) __attribute__((noreturn));
void OSfaultEntry(void);

/* RAM's bounds, from the link script: a stacked frame outside them is not read. */
extern uint32_t __ram_start[];
extern uint32_t __ram_end[];

#if OS_SYSTEM_INIT
void ResetStub(void);
void SystemInit(void); /* the device's clock set-up */
#endif
/* The runtime's start-up entry: RAM initialisation, then main. */
void _start(void);

/* Interrupt masking without a call, for the kernel's post path (OSintCtrl
 * stays everyone else's interface): OSintMask disables interrupts and returns
 * the earlier PRIMASK, OSintRestore puts that value back. */
#define OS_PORT_INLINE_MASKING 1
static inline uint32_t OSintMask(void) {
    uint32_t primask;
    __asm volatile("mrs %0, primask\n\tcpsid i" : "=r"(primask)::"memory");
    return primask;
}
static inline void OSintRestore(uint32_t primask) { __asm volatile("msr primask, %0" ::"r"(primask) : "memory"); }

#ifdef __cplusplus
}
#endif
#endif /* !__ASSEMBLER__ */

#endif
