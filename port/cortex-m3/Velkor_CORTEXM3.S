/* Exception-level code of the Cortex-M3 port: the stacks, the vector table,
 * the reset stub, the default handlers, the interrupt dispatcher with its
 * deferred engine entry, the return stub with SVCdispatch, and the context
 * switch. See Velkor_CORTEXM3.h for the model; every offset used here is a
 * macro from there that Velkor_CORTEXM3.cpp checks against the C++ layout.
 */
#include "Velkor_CORTEXM3.h"

    .syntax unified
    .cpu cortex-m3
    .thumb

/* ---- stacks: start-up stack, then the interrupt stack right above it ---- */
    .section .velkor_stacks,"aw",%nobits
    .balign 8
    .global __stack_base, __initial_sp, StackBaseISR, StackISR
    .type __stack_base, %object
    .type StackBaseISR, %object
__stack_base:
    .space OS_STACK_SIZE
    .size __stack_base, OS_STACK_SIZE
__initial_sp:
StackBaseISR:
    .space OS_ISR_STACK
    .size StackBaseISR, OS_ISR_STACK
StackISR:

/* ---- vector table, placed at the boot address by the link script ---- */
    .section .isr_vector,"a",%progbits
    .balign 4
    .global __vector_table, __Vectors, g_pfnVectors
    .type __vector_table, %object
    .weak __vector_table_value      /* 0 unless the board's link step defines it */
__vector_table:
__Vectors:
g_pfnVectors:
    .word StackBaseISR              /* 0: initial stack pointer, top of the start-up stack */
#if OS_SYSTEM_INIT
    .word ResetStub                 /* 1: reset */
#else
    .word _start
#endif
    .word NMI_Handler               /* 2 */
    .word HardFault_Handler         /* 3 */
    .word MemManage_Handler         /* 4 */
    .word BusFault_Handler          /* 5 */
    .word UsageFault_Handler        /* 6 */
    .word __vector_table_value      /* 7: LPC17xx vector checksum */
    .word 0, 0, 0                   /* 8-10 */
    .word SVCdispatch               /* 11: SVCall */
    .word DebugMon_Handler          /* 12 */
    .word 0                         /* 13 */
    .word PendSV_Handler            /* 14 */
    .rept OS_VECTOR_ISR_SLOTS
    .word ISRdispatch               /* 15: SysTick, 16+n: device interrupt n */
    .endr
    .size __vector_table, . - __vector_table
    .size __Vectors, . - __vector_table
    .size g_pfnVectors, . - __vector_table

#if OS_SYSTEM_INIT
/* ---- reset entry with the device's clock set-up first ---- */
    .section .text.ResetStub,"ax",%progbits
    .global ResetStub
    .thumb_func
    .type ResetStub, %function
ResetStub:
    ldr     r0, =StackBaseISR
    mov     sp, r0
    bl      SystemInit
    bl      _start
1:  b       1b
    .size ResetStub, . - ResetStub
    .ltorg
#endif

/* ---- default handlers: a program may define any of them ---- */
    .macro  velkor_default_handler name
    .section .text.\name,"ax",%progbits
    .weak   \name
    .thumb_func
    .type   \name, %function
\name:
    b       \name
    .size   \name, . - \name
    .endm

    velkor_default_handler NMI_Handler
    velkor_default_handler DebugMon_Handler
    velkor_default_handler PendSV_Handler

/* ---- the fault handlers: weak names of OSfaultEntry ----
 * A fault halts as the kernel's halts do, with the fault registers and the
 * stacked pc and lr recorded first (OSfault). The frame is on the stack that
 * EXC_RETURN bit 2 names; it is read only when that stack pointer lies in RAM
 * (its two low bits are always clear), since a broken stack pointer may be
 * why the processor faulted: a stacking fault leaves it pointing at no frame. OSfault then runs
 * on the top of the interrupt stack whatever stack the fault came from: the
 * halt never returns, and the stack that faulted may be the broken one.
 */
    .macro  velkor_fault_handler name
    .weak   \name
    .thumb_set \name, OSfaultEntry
    .endm

    velkor_fault_handler HardFault_Handler
    velkor_fault_handler MemManage_Handler
    velkor_fault_handler BusFault_Handler
    velkor_fault_handler UsageFault_Handler

    .section .text.OSfaultEntry,"ax",%progbits
    .global OSfaultEntry
    .thumb_func
    .type   OSfaultEntry, %function
OSfaultEntry:
    mrs     r0, msp
    tst     lr, #OS_EXC_RETURN_PSP
    it      ne
    mrsne   r0, psp                         /* r0: where the frame was stacked */
    mov     r1, lr                          /* EXC_RETURN */
    movs    r2, #0                          /* lr and pc unknown unless the frame is readable */
    movs    r3, #0
    ldr     r12, =__ram_start
    cmp     r0, r12
    blo     1f
    ldr     r12, =__ram_end - OS_EXC_FRAME_BYTES
    cmp     r0, r12
    bhi     1f
    ldrd    r2, r3, [r0, #OS_EXC_LR]        /* the stacked lr and pc */
1:  ldr     sp, =StackISR
    b       OSfault
    .size   OSfaultEntry, . - OSfaultEntry
    .ltorg

    .section .text.SVC_Handler,"ax",%progbits
    .weak   SVC_Handler
    .thumb_func
    .type   SVC_Handler, %function
SVC_Handler:
    bx      lr
    .size   SVC_Handler, . - SVC_Handler

/* ---- ISRdispatch: SysTick and every device interrupt ----
 * On entry the interrupted context's frame is at sp. The bookkeeping runs
 * with interrupts disabled, the handler with them enabled, so interrupts nest
 * by NVIC priority. Only the outermost interrupt moves to the interrupt stack.
 */
    .section .text.ISRdispatch,"ax",%progbits
    .global ISRdispatch
    .thumb_func
    .type   ISRdispatch, %function
ISRdispatch:
    cpsid   i
    mov     r2, sp                          /* the interrupted frame */
    ldr     r3, =G_OSstate
    ldr     r0, [r3, #OS_STATE_ISR]
    movs    r1, #1
    str     r1, [r3, #OS_STATE_ISR]
    cbnz    r0, 1f                          /* nested: stay on the interrupt stack */
    ldr     sp, =StackISR
1:  cpsie   i
    push    {r0, r2, r3, lr}                /* old word 0, frame, scratch, EXC_RETURN: 8-byte aligned */
    mrs     r0, ipsr
    ldr     r1, =G_OSisrTbl - 4 * OS_FIRST_VECTOR_ISR    /* indexed by the exception number */
    ldr     r1, [r1, r0, lsl #2]
    blx     r1

    pop     {r0, r2, r3, lr}                /* r3: G_OSstate again */
    cpsid   i
    mov     sp, r2                          /* back on the interrupted context's stack */
    str     r0, [r3, #OS_STATE_ISR]
    ldr     r1, [r3, #OS_STATE_NOPOST]
    ldrb    r0, [r2, #OS_EXC_XPSR]          /* exception number the interrupt met; 0 = thread mode */
    orrs    r0, r0, r1
    bne     .Lisr_return                    /* nothing posted, or back into another handler */
    movs    r1, #1
    str     r1, [r3, #OS_STATE_NOPOST]      /* the pending posts are being dealt with */
    ldrd    r0, r2, [r3, #OS_STATE_EXIT]    /* words 3 and 4 */
    orrs    r2, r2, r0
    str     r2, [r3, #OS_STATE_LATE]        /* a post in the exit stage is a late post */
    ldr     r0, [r3, #OS_STATE_ENGINE]
    orrs    r0, r0, r2                      /* r0 stays 0 from here on */
    bne     .Lisr_return                    /* the task is inside the engine, which takes the posts */
    str     r1, [r3, #OS_STATE_ENGINE]      /* from here on no other exit starts a run */
    cpsie   i
    /* Fake frame directly below the interrupted one: the processor "returns"
     * into Velkor(0, ...) in thread mode on the interrupted task's stack, and
     * Velkor returns into the stub. xPSR bit 9 is clear: no padding word.
     * Its lr, pc and xPSR words come from .Lfake_frame_tail in one copy; the
     * stack pointer moves with the first store, so an interrupt taken
     * meanwhile stacks below the frame. */
    ldr     r12, =.Lfake_frame_tail
    ldm     r12, {r1, r2, r3}
    bic     r2, r2, #1                      /* a stacked pc carries no Thumb bit */
    str     r0, [sp, #-OS_EXC_FRAME_BYTES]! /* word 0, request 0: OSschedule */
    add     r12, sp, #OS_EXC_LR
    stm     r12, {r1, r2, r3}
    bx      lr
.Lisr_return:
    cpsie   i
    bx      lr
    .size   ISRdispatch, . - ISRdispatch
    .ltorg
    .section .rodata.ISRdispatch,"a",%progbits
    .balign 4
.Lfake_frame_tail:                          /* lr, pc and xPSR words of the fake frame */
    .word   OSreturnStub
    .word   Velkor
    .word   OS_XPSR_THUMB

/* ---- return stub of a deferred engine run ----
 * Velkor returns here with sp at the interrupted frame. SVC 0 escalates to
 * HardFault when PRIMASK is set, which happens when the engine run switched
 * to a task that disabled interrupts and switched back here; so the stub
 * hands PRIMASK over in r0 (the interrupted frame restores r0 anyway) and
 * SVCdispatch sets it again before the task resumes.
 */
    .section .text.OSreturnStub,"ax",%progbits
    .global OSreturnStub
    .thumb_func
    .type   OSreturnStub, %function
OSreturnStub:
    mrs     r0, primask
    cpsie   i
    svc     #OS_SVC_RETURN
    .size   OSreturnStub, . - OSreturnStub

/* ---- SVCdispatch: SVC 0 resumes the interrupted task, others go to SVC_Handler ---- */
    .section .text.SVCdispatch,"ax",%progbits
    .global SVCdispatch
    .thumb_func
    .type   SVCdispatch, %function
SVCdispatch:
    ldr     r0, [sp, #OS_EXC_PC]
    ldrb    r0, [r0, #OS_SVC_IMMEDIATE]     /* immediate of the SVC instruction */
    cbnz    r0, .Lsvc_other
    ldr     r0, [sp, #OS_EXC_R0]            /* PRIMASK as the stub found it */
    add     sp, sp, #OS_EXC_FRAME_BYTES     /* drop the SVCall frame: the interrupted frame is next */
    cbz     r0, 1f
    cpsid   i
1:  bx      lr
.Lsvc_other:
    b       SVC_Handler
    .size   SVCdispatch, . - SVCdispatch

/* ---- OScontext(next): switch from G_OStaskNow to next ----
 * Saves the Q word, r4-r11 and the return address on the running task's
 * stack (10 words), and pops the same from next's stack; word 0 lands in r0,
 * which hands a new task its function in TSKstart. G_OStaskNow changes
 * before the stack pointer does.
 */
    .section .text.OScontext,"ax",%progbits
    .global OScontext
    .thumb_func
    .type   OScontext, %function
OScontext:
#if OS_HANDLE_PSR_Q
    mrs     r1, apsr
    and     r1, r1, #OS_APSR_Q
    eor     r1, r1, #OS_APSR_Q              /* 0 when Q is set, the Q bit when it is clear */
#endif
    push    {r1, r4-r11, lr}
    ldr     r2, =G_OStaskNow
    ldr     r3, [r2]
    str     r0, [r2]
    str     sp, [r3, #OS_TASK_SPSAVE]       /* ARMv7-M takes sp as the register of a word load or store */
    ldr     sp, [r0, #OS_TASK_SPSAVE]
#if OS_HANDLE_PSR_Q
    ldr     r1, [sp, #OS_CTX_QWORD]
    cmp     r1, #0
    ite     eq
    moveq   r1, #OS_APSR_Q
    movne   r1, #0
    msr     APSR_nzcvq, r1                  /* also clears N, Z, C, V: the caller keeps none */
#endif
    pop     {r0, r4-r11, pc}
    .size   OScontext, . - OScontext
    .ltorg
