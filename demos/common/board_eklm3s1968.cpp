// EK-LM3S1968 start-up of the kernel demos and their console hook: UART0 on
// PA0/PA1 at 115200 8N1; the library's output ends in putchar.
#include "demo_board.h"

#include "stellaris.h"

#include <stdio.h>

void demoClockInit() { SysCtlClockSet(SYSCTL_SYSDIV_4 | SYSCTL_USE_PLL | SYSCTL_OSC_MAIN | SYSCTL_XTAL_8MHZ); }

void demoConsoleInit() {
    SysCtlPeripheralEnable(SYSCTL_PERIPH_UART0);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
    GPIOPinTypeUART(GPIO_PORTA_BASE, GPIO_PIN_0 | GPIO_PIN_1);
    UARTConfigSetExpClk(UART0_BASE, SysCtlClockGet(), 115200, UART_CONFIG_WLEN_8 | UART_CONFIG_STOP_ONE | UART_CONFIG_PAR_NONE);
}

// 10 ms at any clock that is a multiple of 100 kHz (499999 at 50 MHz).
uint32_t demoTickReload() { return static_cast<uint32_t>((SysCtlClockGet() / 100000u) * 10000u / 10u - 1u); }

extern "C" int putchar(int c) {
    if (c == '\n') UARTCharPut(UART0_BASE, '\r');
    UARTCharPut(UART0_BASE, static_cast<unsigned char>(c));
    return c;
}
