// The web server demo on the CMSIS-RTOS layer (OS_DEMO 110 to 113): main opens
// the console, the LCD, the LEDs, the IO expanders and the buttons and starts
// the kernel with the thread "TaskMain", which does the rest of the start-up
// of the native flavour (webserver_native.cpp) through the CMSIS-RTOS calls
// and then terminates itself.
#include "webserver.h"

#include "HttpServer.h"
#include "NetAddr.h"
#include "Velkor.h"
#include "WebApp_STM3220G.h"
#include "cmsis_os.h"
#include "stm32f2x7_eth_bsp.h"
#include "stm32f2xx.h"

#include <stdio.h>
#include <string.h>

osThreadId G_TaskMainID;
int G_TaskLed3off;

extern "C" void TaskMain(void const* argument);

osThreadDef(TaskMain, osPriorityRealtime, 1, 2048);
osThreadDef(LwIP_DHCP_task, osPriorityNormal, 1, 2048);
osThreadDef(TaskLed3, osPriorityLow, 1, 1024);

namespace {

void printDefault(const char* label, uint32_t address) {
    char text[32];
    printf("%s", label);
    PrtAddr(text, address);
    puts(text);
}

} // namespace

int main(void) {
#if VELKOR_SIM
    SystemInit();  // on the chip the reset code has run it before main
#endif
    webConsoleOpen();
    webLcdOpen(" Velkor/CMSIS Demo ");
    webLedsOpen();
    webIoeCheck();
    webButtonsOpen();
    osKernelStart(osThread(TaskMain), reinterpret_cast<void*>(1234));
}

// The most urgent thread: nothing else runs during the countdown.
extern "C" void TaskMain(void const*) {
    char countdown[21];
    memcpy(countdown, "    DHCP in 5s.     ", sizeof countdown);
    // Before anything can send a signal to this thread.
    G_TaskMainID = G_OStaskNow;
    G_TaskLed3off = 0;

    webTickAndHandlers();
    webCardCheck();
    OSintCtrl(1);

    G_IPnetStatic = 0;
    G_IPnetDefIP = 0x0A01A8C0;  // 192.168.1.10, first octet in the lowest byte
    G_IPnetDefNM = 0x00FFFFFF;  // 255.255.255.0
    G_IPnetDefGW = 0x0101A8C0;  // 192.168.1.1
    webStartScreen(countdown);
    printf("\n\nDefault settings:\n");
    printDefault("IP address : ", G_IPnetDefIP);
    printDefault("Net Mask   : ", G_IPnetDefNM);
    printDefault("Gateway    : ", G_IPnetDefGW);
    printf("\nType any key to use the static IP address\n\n");
    webCountdown(countdown);
    printf("\r\r\r   \r\r\r\n");
    webWorkScreen();

    ETH_BSP_Config();
    LwIP_Init();
    http_server_init();
    if (G_IPnetStatic == 0) osThreadCreate(osThread(LwIP_DHCP_task), nullptr);
    osThreadCreate(osThread(TaskLed3), nullptr);

    osSignalWait(kWebStartupEvents, osWaitForever);
    osMutexWait(G_OSmutex, osWaitForever);
    puts("The Webserver is ready");
    osMutexRelease(G_OSmutex);
    for (;;) osThreadTerminate(G_OStaskNow);
}
