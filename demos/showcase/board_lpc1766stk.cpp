// Task showcase on the LPC1766-STK: commands from UART0, else UART1.
#include "showcase.h"

#include "lpc17xx_drivers.h"

namespace showcase {

const bool kWideListing = false;

int consoleByte() {
    if (LPC_UART0->LSR & UART_LSR_RDR) return UART_ReceiveByte(LPC_UART0);
    if (LPC_UART1->LSR & UART_LSR_RDR) return UART_ReceiveByte(LPC_UART1);
    return -1;
}

} // namespace showcase
