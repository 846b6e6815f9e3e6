// A small network image for the end-to-end tests of the Ethernet port: the
// board's start-up as the web images do it (console, tick, handlers,
// ETH_BSP_Config, LwIP_Init, the DHCP task when DHCP is chosen), then, in
// place of the web server, a TCP echo server on port 80, and a watcher that
// prints lwIP's link state of the interface when it changes.
//
// VELKOR_TEST_STATIC=1 chooses the static address (the demo's key press).
// Console lines the driver waits for: the network code's own, "NETIF READY"
// once EVT_NETIF_READY arrived, "LINK UP" / "LINK DOWN".
#include "NetAddr.h"
#include "ethernetif_STM3220G.h"
#include "stm32f2x7_eth.h"
#include "stm32f2x7_eth_bsp.h"

#include "Velkor.h"
#include "stm322xg_eval.h"
#include "stm322xg_eval_lcd.h"
#include "velkor_console.h"

#include "lwip/api.h"
#include "lwip/netif.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(OS_CMSIS_RTOS) && OS_CMSIS_RTOS
#include "cmsis_os.h"
#define IMAGE_CMSIS 1
#else
#define IMAGE_CMSIS 0
#endif

namespace {

void consoleLock() {
#if IMAGE_CMSIS
    osMutexWait(G_OSmutex, osWaitForever);
#else
    MTXlock(G_OSmutex, -1);
#endif
}
void consoleUnlock() {
#if IMAGE_CMSIS
    osMutexRelease(G_OSmutex);
#else
    MTXunlock(G_OSmutex);
#endif
}

void say(const char* text) {
    consoleLock();
    puts(text);
    consoleUnlock();
}

void sleepMs(uint32_t ms) {
#if IMAGE_CMSIS
    osDelay(ms);
#else
    TSKsleep(static_cast<int32_t>(ms / 5));
#endif
}

void echoServer() {
    struct netconn* listener = netconn_new(NETCONN_TCP);
    if (listener == nullptr || netconn_bind(listener, IP_ADDR_ANY, 80) != ERR_OK || netconn_listen(listener) != ERR_OK) {
        say("ECHO FAILED");
        return;
    }
    say("ECHO LISTENING");
    for (;;) {
        struct netconn* conn = nullptr;
        if (netconn_accept(listener, &conn) != ERR_OK) continue;
        struct netbuf* buf = nullptr;
        while (netconn_recv(conn, &buf) == ERR_OK) {
            void* data;
            u16_t len;
            do {
                netbuf_data(buf, &data, &len);
                netconn_write(conn, data, len, NETCONN_COPY);
            } while (netbuf_next(buf) >= 0);
            netbuf_delete(buf);
        }
        netconn_close(conn);
        netconn_delete(conn);
    }
}

void watchLink() {
    bool up = true;
    for (;;) {
        sleepMs(50);
        struct netif* n = netif_default;
        if (n == nullptr) continue;
        const bool now = netif_is_link_up(n);
        if (now != up) say(now ? "LINK UP" : "LINK DOWN");
        up = now;
    }
}

void consoleInit() {
    USART_InitTypeDef init;
    init.USART_BaudRate = 115200;
    init.USART_WordLength = USART_WordLength_8b;
    init.USART_StopBits = USART_StopBits_1;
    init.USART_Parity = USART_Parity_No;
    init.USART_Mode = USART_Mode_Rx | USART_Mode_Tx;
    init.USART_HardwareFlowControl = USART_HardwareFlowControl_None;
    STM_EVAL_COMInit(COM1, &init);
    STM322xG_LCD_Init();
    LCD_Clear(LCD_COLOR_WHITE);
    STM_EVAL_LEDInit(LED1);
}

// The 5 ms tick at 120 MHz and the three handlers of the network images.
void tickAndHandlers() {
    SysTick->LOAD = 599999;
    SysTick->VAL = 0;
    SysTick->CTRL = 7;
    G_OSisrTbl[0] = TIMtick;
    G_OSisrTbl[EXTI15_10_IRQn + 1] = EXTI15_10_IRQHandler;
    G_OSisrTbl[ETH_IRQn + 1] = ETH_IRQHandler;
    OSintCtrl(1);
}

bool staticChosen() {
    const char* s = getenv("VELKOR_TEST_STATIC");
    return s != nullptr && strcmp(s, "1") == 0;
}

void netStart() {
    ETH_BSP_Config();
    LwIP_Init();
}

} // namespace

extern "C" size_t __write(int, const unsigned char* buffer, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (buffer[i] == '\n') {
            while (USART_GetFlagStatus(USART3, USART_FLAG_TXE) == RESET) {
            }
            USART_SendData(USART3, '\r');
        }
        while (USART_GetFlagStatus(USART3, USART_FLAG_TXE) == RESET) {
        }
        USART_SendData(USART3, buffer[i]);
    }
    return count;
}

extern "C" void IdleTask(void) {
    for (;;) __WFI();
}
extern "C" void TIMcallBack(void) {}

#if IMAGE_CMSIS

osThreadId G_TaskMainID;

namespace {
void EchoThread(void const*) { echoServer(); }
void TaskMain(void const*);
} // namespace
osThreadDef(EchoThread, osPriorityBelowNormal, 1, 2048);
osThreadDef(TaskMain, osPriorityRealtime, 1, 2048);
osThreadDef(LwIP_DHCP_task, osPriorityNormal, 1, 2048);

namespace {
void TaskMain(void const*) {
    G_TaskMainID = G_OStaskNow;
    tickAndHandlers();
    G_IPnetStatic = 0;
    G_IPnetDefIP = 0x0A01A8C0u;
    G_IPnetDefNM = 0x00FFFFFFu;
    G_IPnetDefGW = 0x0101A8C0u;
    G_IPnetStatic = staticChosen() ? 1 : 0;
    netStart();
    osThreadCreate(osThread(EchoThread), nullptr);
    if (G_IPnetStatic == 0) osThreadCreate(osThread(LwIP_DHCP_task), nullptr);
    osSignalWait(EVT_NETIF_READY, osWaitForever);
    say("NETIF READY");
    watchLink();
}
} // namespace

int main() {
    SystemInit();
    consoleInit();
    osKernelStart(osThread(TaskMain), nullptr);
}

#else

int main() {
    SystemInit();
    OSstart();
    consoleInit();
    tickAndHandlers();
    NetAddr_Init();
    G_IPnetStatic = staticChosen() ? 1 : 0;
    netStart();
    TSKcreate("Echo", 3, 4096, echoServer, 1);
    if (G_IPnetStatic == 0) TSKcreate("DHCP Client", 2, 1024, LwIP_DHCP_task, 1);
    TaskDesc* self = G_OStaskNow;
    self->EvtAND = EVT_NETIF_READY;
    self->EvtOR = EVT_NETIF_READY;
    EVTwait(-1);
    say("NETIF READY");
    watchLink();
}

#endif
