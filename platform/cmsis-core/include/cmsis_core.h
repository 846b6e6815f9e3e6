// The Cortex-M3 core as the device headers present it to programs: the
// SysTick and System Control Block register blocks (layouts of the core
// register overlay), the interrupt enable and priority calls, and WFI.
//
// Target: the blocks are the processor's own. Host (VELKOR_SIM): they are
// blocks of the simulated machine, which starts the kernel's free-running
// tick when a program enables SysTick with its interrupt (period from the
// reload value and the board's core clock), and the calls reach the
// simulated interrupt controller.
#ifndef CMSIS_CORE_H
#define CMSIS_CORE_H

#include <stdint.h>

#include "armv7m/core.h"

#if VELKOR_SIM
extern armv7m::SysTickRegs g_simSysTick;
extern armv7m::ScbRegs g_simScb;
#define SysTick (&g_simSysTick)
#define SCB (&g_simScb)
#else
#define SysTick (&armv7m::sysTick())
#define SCB (&armv7m::scb())
#endif

// SysTick's priority byte is the top byte of SHPR3 (exception 15).
#define SCB_SHPR_SYSTICK 11

extern "C" {
void NVIC_EnableIRQ(int irq);
void NVIC_DisableIRQ(int irq);
// Raw priority byte of device interrupt irq (the chip implements its top bits).
void NVIC_SetPriorityByte(int irq, uint8_t priority);
// Waits for an interrupt.
void __WFI(void);
}

#endif
