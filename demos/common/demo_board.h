// Board start-up shared by the kernel demonstration programs: clock,
// console UARTs and the 10 ms kernel tick. One implementation per board
// (board_<board>.cpp), which also holds the board's console output hook.
#ifndef DEMO_BOARD_H
#define DEMO_BOARD_H

#include <stdint.h>

// STM3220G-EVAL: SystemInit (120 MHz). LPC1766-STK: SystemInit (100 MHz).
// EK-LM3S1968: SysCtlClockSet(0x01C00380), 50 MHz.
void demoClockInit();
// 115200 baud 8N1 on the board's console UART(s).
void demoConsoleInit();
// The SysTick reload for 100 ticks per second on this board.
uint32_t demoTickReload();
// SysTick priority's top bits cleared, G_OSisrTbl[0] = TIMtick, reload,
// control 7 (counter, interrupt, processor clock).
void demoTickStart();

#endif
