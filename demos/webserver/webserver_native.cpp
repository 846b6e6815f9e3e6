// The web server demo on the kernel's native services (OS_DEMO 10, 11, 13):
// main becomes the task "A&E", starts the board, gives the user 5 seconds to
// choose the static address over DHCP, starts the network, the HTTP server,
// the DHCP client (with DHCP) and the LED blinker, waits until the address and
// the web pages are both ready, says so and sleeps for ever.
#include "webserver.h"

#include "HttpServer.h"
#include "NetAddr.h"
#include "Velkor.h"
#include "stm32f2x7_eth_bsp.h"
#include "stm32f2xx.h"

#include <stdio.h>
#include <string.h>

int main(void) {
    char countdown[21];
    memcpy(countdown, "    DHCP in 5s.     ", sizeof countdown);
#if VELKOR_SIM
    SystemInit();  // on the chip the reset code has run it before main
#endif
    OSstart();

    webConsoleOpen();
    webLcdOpen("    Velkor Demo     ");
    webLedsOpen();
    webIoeCheck();
    webButtonsOpen();
    webTickAndHandlers();
    webCardCheck();
    OSintCtrl(1);

    webStartScreen(countdown);
    NetAddr_Init();
    webCountdown(countdown);
    printf("\r%29s\n", "");
    webWorkScreen();

    ETH_BSP_Config();
    LwIP_Init();
    http_server_init();
    if (G_IPnetStatic == 0) TSKcreate("DHCP Client", 2, 1024, LwIP_DHCP_task, 1);
    TSKcreate("LED 3", 3, 1024, TaskLed3, 1);

    // Both notifications, in either order; one sent before the wait counts.
    TaskDesc* self = G_OStaskNow;
    self->Priv.Value = 0;
    self->EvtOR = 0;
    self->EvtAND = kWebStartupEvents;
    EVTwait(-1);
    MTXlock(G_OSmutex, -1);
    puts("The Webserver is ready");
    MTXunlock(G_OSmutex);
    for (;;) TSKsleep(-1);
}
