// The StellarisWare driver library calls that the programs use (system
// control, GPIO, UART, interrupts) for the LM3S1968, with the library's
// names and values. Peripherals are named by their base addresses, as in
// the library.
#ifndef STELLARIS_H
#define STELLARIS_H

#include <stdint.h>

#include "cmsis_core.h"

extern "C" {

typedef unsigned char tBoolean;
#ifndef true
#define true 1
#define false 0
#endif

// ---- memory map ----
#define GPIO_PORTA_BASE 0x40004000ul
#define GPIO_PORTB_BASE 0x40005000ul
#define GPIO_PORTC_BASE 0x40006000ul
#define GPIO_PORTD_BASE 0x40007000ul
#define GPIO_PORTE_BASE 0x40024000ul
#define GPIO_PORTF_BASE 0x40025000ul
#define GPIO_PORTG_BASE 0x40026000ul
#define GPIO_PORTH_BASE 0x40027000ul
#define SSI0_BASE 0x40008000ul
#define UART0_BASE 0x4000C000ul
#define UART1_BASE 0x4000D000ul
#define SYSCTL_BASE 0x400FE000ul

// ---- system control ----
#define SYSCTL_SYSDIV_4 0x01C00000ul
#define SYSCTL_USE_PLL 0x00000000ul
// Sets bypass bit 11 and also bits 12 and 13, which the target's SysCtlClockSet uses to power the
// PLL down.
#define SYSCTL_USE_OSC 0x00003800ul
#define SYSCTL_OSC_MAIN 0x00000000ul
// Bits 9:6 hold 14, the index of 8 MHz in lmClockOf's crystal table.
#define SYSCTL_XTAL_8MHZ 0x00000380ul
// Bits 31:28 pick RCGC0, 1 or 2 (DC1, DC2 or DC4 when testing presence); the rest is the
// peripheral's bit, so GPIOG is bit 6 of RCGC2.
#define SYSCTL_PERIPH_SSI0 0x10000010ul
#define SYSCTL_PERIPH_UART0 0x10000001ul
#define SYSCTL_PERIPH_GPIOA 0x20000001ul
#define SYSCTL_PERIPH_GPIOG 0x20000040ul
#define SYSCTL_PERIPH_GPIOH 0x20000080ul
void SysCtlClockSet(unsigned long config);
unsigned long SysCtlClockGet(void);
void SysCtlPeripheralEnable(unsigned long peripheral);
tBoolean SysCtlPeripheralPresent(unsigned long peripheral);
void SysCtlDelay(unsigned long count);  // 3 processor clocks per count

// ---- GPIO ----
#define GPIO_PIN_0 0x01
#define GPIO_PIN_1 0x02
#define GPIO_PIN_2 0x04
#define GPIO_PIN_3 0x08
#define GPIO_PIN_4 0x10
#define GPIO_PIN_5 0x20
#define GPIO_PIN_6 0x40
#define GPIO_PIN_7 0x80
// GPIOPadConfigSet maps bits 0 to 3 to DR2R, DR4R, DR8R and SLR, so 8MA sets DR4R and DR8R.
#define GPIO_STRENGTH_2MA 0x00000001ul
#define GPIO_STRENGTH_8MA 0x00000066ul
// Bits 0 to 3 set ODR, PUR, PDR and DEN; STD_WPU sets PUR and DEN.
#define GPIO_PIN_TYPE_STD 0x00000008ul
#define GPIO_PIN_TYPE_STD_WPU 0x0000000Aul
// Bits 0 to 2 set IBE, IS and IEV, so a falling edge clears all three.
#define GPIO_FALLING_EDGE 0x00000000ul
#define GPIO_RISING_EDGE 0x00000004ul
#define GPIO_BOTH_EDGES 0x00000001ul
void GPIOPinTypeUART(unsigned long port, unsigned char pins);
void GPIOPinTypeSSI(unsigned long port, unsigned char pins);
void GPIOPinTypeGPIOInput(unsigned long port, unsigned char pins);
void GPIOPinTypeGPIOOutput(unsigned long port, unsigned char pins);
void GPIOPadConfigSet(unsigned long port, unsigned char pins, unsigned long strength, unsigned long type);
void GPIOIntTypeSet(unsigned long port, unsigned char pins, unsigned long type);
void GPIOPinIntEnable(unsigned long port, unsigned char pins);
long GPIOPinIntStatus(unsigned long port, tBoolean masked);
void GPIOPinIntClear(unsigned long port, unsigned char pins);
long GPIOPinRead(unsigned long port, unsigned char pins);
void GPIOPinWrite(unsigned long port, unsigned char pins, unsigned char value);

// ---- UART ----
#define UART_CONFIG_WLEN_8 0x00000060ul
#define UART_CONFIG_STOP_ONE 0x00000000ul
#define UART_CONFIG_PAR_NONE 0x00000000ul
// At 50 MHz and 115200 baud the divisor is (400000000 / 115200 + 1) / 2 = 1736 64ths, giving IBRD
// 27 and FBRD 8.
void UARTConfigSetExpClk(unsigned long base, unsigned long clock, unsigned long baud, unsigned long config);
void UARTCharPut(unsigned long base, unsigned char data);
tBoolean UARTCharsAvail(unsigned long base);
long UARTCharGetNonBlocking(unsigned long base);

// ---- interrupts: numbers are exception numbers (device interrupt n = 16 + n) ----
#define INT_GPIOG 47
void IntEnable(unsigned long interrupt);

} // extern "C"

#endif
