/* Register-level probes of the port scenarios, shared by port_regs.S and the
 * C++ that checks their results: the layout of the result box and the
 * patterns loaded into the registers. */
#ifndef PORT_REGS_H
#define PORT_REGS_H

#define BOX_MARKER 0   /* written by the instruction right after the pend */
#define BOX_PAD 4      /* bytes the run moves sp down before the pend (0 or 4) */
#define BOX_IRQ 8      /* device interrupt to pend */
#define BOX_SP_ENTRY 12
#define BOX_R0 16      /* r0..r12 at BOX_R0 + 4 k */
#define BOX_LR 68
#define BOX_APSR 72
#define BOX_SP 76
#define BOX_BYTES 80

#define REG_PATTERN(k) (0xA5A50000 | ((k) << 8) | (k))
#define LR_PATTERN 0xA5A50E0E
#define APSR_ALL_FLAGS 0xF8000000 /* N, Z, C, V and Q */
#define CLOBBER_PATTERN(k) (0x5A5A0000 | ((k) << 8) | (k))
#define NVIC_STIR_ADDR 0xE000EF00

#ifndef __ASSEMBLER__
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef struct RegBox {
    uint32_t marker;
    uint32_t pad;
    uint32_t irq;
    uint32_t spEntry;
    uint32_t r[13];
    uint32_t lr;
    uint32_t apsr;
    uint32_t sp;
} RegBox;
extern RegBox g_regBox;
/* Loads every register with a pattern, pends g_regBox.irq through the NVIC
 * and stores every register into g_regBox right after it was taken. */
void ktRegisterRun(void);
/* Overwrites r0-r12, lr and the flags (Q included) with other values. */
void ktClobberRegisters(void);
#ifdef __cplusplus
}
#endif
#endif

#endif
