/* Register-level probes of the port scenarios; see port_regs.h. */
#include "port_regs.h"

    .syntax unified
    .cpu cortex-m3
    .thumb

    .section .text.ktRegisterRun,"ax",%progbits
    .global ktRegisterRun
    .thumb_func
    .type ktRegisterRun, %function
ktRegisterRun:
    push    {r4-r11, lr}                /* 36 bytes: sp is now 4 mod 8 */
    ldr     r0, =g_regBox
    mov     r1, sp
    str     r1, [r0, #BOX_SP_ENTRY]
    ldr     r1, [r0, #BOX_PAD]
    sub     sp, sp, r1                  /* pad 0: the frame gets an alignment word, pad 4: none */
    ldr     r3, =APSR_ALL_FLAGS
    msr     APSR_nzcvq, r3
    ldr     r1, =NVIC_STIR_ADDR
    ldr     r2, [r0, #BOX_IRQ]
    ldr     r3, =REG_PATTERN(3)
    ldr     r4, =REG_PATTERN(4)
    ldr     r5, =REG_PATTERN(5)
    ldr     r6, =REG_PATTERN(6)
    ldr     r7, =REG_PATTERN(7)
    ldr     r8, =REG_PATTERN(8)
    ldr     r9, =REG_PATTERN(9)
    ldr     r10, =REG_PATTERN(10)
    ldr     r11, =REG_PATTERN(11)
    ldr     r12, =REG_PATTERN(12)
    ldr     lr, =LR_PATTERN
    str     r2, [r1]                    /* pend */
    dsb
    isb                                 /* taken here */
    str     r2, [r0, #BOX_MARKER]
    str     r0, [r0, #BOX_R0 + 0]
    str     r1, [r0, #BOX_R0 + 4]
    str     r2, [r0, #BOX_R0 + 8]
    str     r3, [r0, #BOX_R0 + 12]
    str     r4, [r0, #BOX_R0 + 16]
    str     r5, [r0, #BOX_R0 + 20]
    str     r6, [r0, #BOX_R0 + 24]
    str     r7, [r0, #BOX_R0 + 28]
    str     r8, [r0, #BOX_R0 + 32]
    str     r9, [r0, #BOX_R0 + 36]
    str     r10, [r0, #BOX_R0 + 40]
    str     r11, [r0, #BOX_R0 + 44]
    str     r12, [r0, #BOX_R0 + 48]
    str     lr, [r0, #BOX_LR]
    mrs     r1, apsr
    str     r1, [r0, #BOX_APSR]
    mov     r1, sp
    str     r1, [r0, #BOX_SP]
    ldr     r1, [r0, #BOX_SP_ENTRY]
    mov     sp, r1
    pop     {r4-r11, pc}
    .size ktRegisterRun, . - ktRegisterRun
    .ltorg

    .section .text.ktClobberRegisters,"ax",%progbits
    .global ktClobberRegisters
    .thumb_func
    .type ktClobberRegisters, %function
ktClobberRegisters:
    push    {r4-r11, lr}
    mov     r0, #0
    msr     APSR_nzcvq, r0              /* all flags clear, Q included */
    ldr     r0, =CLOBBER_PATTERN(0)
    ldr     r1, =CLOBBER_PATTERN(1)
    ldr     r2, =CLOBBER_PATTERN(2)
    ldr     r3, =CLOBBER_PATTERN(3)
    ldr     r4, =CLOBBER_PATTERN(4)
    ldr     r5, =CLOBBER_PATTERN(5)
    ldr     r6, =CLOBBER_PATTERN(6)
    ldr     r7, =CLOBBER_PATTERN(7)
    ldr     r8, =CLOBBER_PATTERN(8)
    ldr     r9, =CLOBBER_PATTERN(9)
    ldr     r10, =CLOBBER_PATTERN(10)
    ldr     r11, =CLOBBER_PATTERN(11)
    ldr     r12, =CLOBBER_PATTERN(12)
    ldr     lr, =CLOBBER_PATTERN(14)
    pop     {r4-r11, pc}
    .size ktClobberRegisters, . - ktClobberRegisters
    .ltorg
