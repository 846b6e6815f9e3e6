// STM3220G-EVAL start-up of the kernel demos and their console hook: USART3
// (COM1) at 115200 8N1.
#include "demo_board.h"

#include "stm322xg_eval.h"
#include "velkor_console.h"

void demoClockInit() { SystemInit(); }

void demoConsoleInit() {
    USART_InitTypeDef init;
    init.USART_BaudRate = 115200;
    init.USART_WordLength = USART_WordLength_8b;
    init.USART_StopBits = USART_StopBits_1;
    init.USART_Parity = USART_Parity_No;
    init.USART_Mode = USART_Mode_Rx | USART_Mode_Tx;
    init.USART_HardwareFlowControl = USART_HardwareFlowControl_None;
    STM_EVAL_COMInit(COM1, &init);
}

uint32_t demoTickReload() { return 1199999; }  // 10 ms at 120 MHz

namespace {
void send(uint8_t b) {
    while (USART_GetFlagStatus(USART3, USART_FLAG_TXE) == RESET) {
    }
    USART_SendData(USART3, b);
}
} // namespace

// Each byte in order, a carriage return before every line feed; the count
// returned is that of the buffer.
extern "C" size_t __write(int, const unsigned char* buffer, size_t count) {
    if (buffer == nullptr) return 0;
    for (size_t i = 0; i < count; ++i) {
        if (buffer[i] == '\n') send('\r');
        send(buffer[i]);
    }
    return count;
}
