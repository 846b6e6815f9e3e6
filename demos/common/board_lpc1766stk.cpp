// LPC1766-STK start-up of the kernel demos and their console hook: UART0
// (P0.2, P0.3) and UART1 (P0.15, P0.16) at 115200 8N1, every byte to both.
#include "demo_board.h"

#include "lpc17xx_drivers.h"
#include "velkor_console.h"

void demoClockInit() { SystemInit(); }

namespace {

void openUart(LPC_UART_TypeDef* uart, uint8_t txPin, uint8_t rxPin) {
    PINSEL_CFG_Type pin{0, txPin, 1, 0, 0};
    PINSEL_ConfigPin(&pin);
    pin.Pinnum = rxPin;
    PINSEL_ConfigPin(&pin);
    UART_CFG_Type cfg;
    UART_ConfigStructInit(&cfg);
    cfg.Baud_rate = 115200;
    UART_Init(uart, &cfg);
    UART_TxCmd(uart, ENABLE);
}

void send(LPC_UART_TypeDef* uart, uint8_t b) {
    while ((uart->LSR & UART_LSR_THRE) == 0) {
    }
    UART_SendByte(uart, b);
}

void sendBoth(uint8_t b) {
    send(LPC_UART0, b);
    send(LPC_UART1, b);
}

} // namespace

void demoConsoleInit() {
    openUart(LPC_UART0, 2, 3);
    openUart(LPC_UART1, 15, 16);
}

uint32_t demoTickReload() { return 999999; }  // one tick per million core clocks: 10 ms at 100 MHz

extern "C" size_t __write(int, const unsigned char* buffer, size_t count) {
    if (buffer == nullptr) return 0;
    for (size_t i = 0; i < count; ++i) {
        if (buffer[i] == '\n') sendBoth('\r');
        sendBoth(buffer[i]);
    }
    return count;
}
