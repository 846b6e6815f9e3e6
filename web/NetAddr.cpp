// Network address bring-up: static address or DHCP with fallback. See NetAddr.h.
//
// The stack runs without core locking, so the interface and DHCP calls made
// here from the main task and the DHCP task are handed to "tcpip_thread" and
// waited for. The DHCP task reads the interface's address and the client's
// try counter without a lock: each is one load per pass.
#include "NetAddr.h"

#include "WebConsole.h"
#include "ethernetif_STM3220G.h"

#include "Velkor.h"
#include "stm322xg_eval.h"
#include "stm322xg_eval_lcd.h"

#include "lwip/dhcp.h"
#include "lwip/netif.h"
#include "lwip/sys.h"
#include "lwip/tcpip.h"

#include <stdio.h>
#include <string.h>

#if defined(OS_CMSIS_RTOS) && OS_CMSIS_RTOS
#include "cmsis_os.h"
#define NETADDR_CMSIS 1
#else
#define NETADDR_CMSIS 0
#endif

int32_t G_IPnetStatic;
uint32_t G_IPnetDefIP;
uint32_t G_IPnetDefNM;
uint32_t G_IPnetDefGW;

namespace {

struct netif g_NetIF;

// Network byte order: 192.168.1.10 is the word 0x0A01A8C0.
constexpr uint32_t address(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a | b << 8 | c << 16 | d << 24; }
constexpr uint32_t kDefIP = address(192, 168, 1, 10);
constexpr uint32_t kDefNM = address(255, 255, 255, 0);
constexpr uint32_t kDefGW = address(192, 168, 1, 1);
static_assert(kDefIP == 0x0A01A8C0u && kDefNM == 0x00FFFFFFu && kDefGW == 0x0101A8C0u);

// lwIP's DHCP client has given up after this many tries.
constexpr uint8_t kDhcpTryLimit = 11;

const uint8_t kMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00};

void lcdLine(uint16_t line, const char* text) {
    LCD_DisplayStringLine(static_cast<uint16_t>(line * LCD_GetFont()->Height),
                          reinterpret_cast<uint8_t*>(const_cast<char*>(text)));
}
void lcdClear(uint16_t line) { LCD_ClearLine(static_cast<uint16_t>(line * LCD_GetFont()->Height)); }

// The address for console and LCD: three spaces, then the dotted form.
struct AddrText {
    char text[32];
    explicit AddrText(uint32_t a) {
        memset(text, ' ', sizeof text);
        PrtAddr(&text[3], a);
    }
    const char* dotted() const { return &text[3]; }
};

void showAddress(uint32_t a) {
    const AddrText t(a);
    puts(t.dotted());
    lcdClear(7);
    lcdClear(8);
    lcdLine(7, "   My IP Address   ");
    lcdLine(8, t.text);
}

void notifyMain() {
#if NETADDR_CMSIS
    osSignalSet(G_TaskMainID, EVT_NETIF_READY);
#else
    EVTset(TSKgetID("A&E"), EVT_NETIF_READY);
#endif
}

// Runs fn(arg) on "tcpip_thread" and waits for it.
struct StackCall {
    void (*fn)(void*);
    void* arg;
    sys_sem_t done;
};

void stackTrampoline(void* p) {
    auto* c = static_cast<StackCall*>(p);
    c->fn(c->arg);
    sys_sem_signal(&c->done);
}

void inStack(void (*fn)(void*), void* arg) {
    StackCall c{fn, arg, {}};
    if (sys_sem_new(&c.done, 0) != ERR_OK) {
        fn(arg);  // no semaphore left: the call is made from here, as lwIP's own API would not
        return;
    }
    if (tcpip_callback(stackTrampoline, &c) == ERR_OK) sys_arch_sem_wait(&c.done, 0);
    sys_sem_free(&c.done);
}

struct AddrSet {
    ip4_addr_t ip, mask, gw;
};

void addInterface(void* p) {
    auto* a = static_cast<AddrSet*>(p);
    netif_add(&g_NetIF, &a->ip, &a->mask, &a->gw, nullptr, ethernetif_init, tcpip_input);
    netif_set_default(&g_NetIF);
    netif_set_up(&g_NetIF);
}

void startDhcp(void* p) { *static_cast<err_t*>(p) = dhcp_start(&g_NetIF); }

void setStatic(void* p) {
    auto* a = static_cast<AddrSet*>(p);
    netif_set_addr(&g_NetIF, &a->ip, &a->mask, &a->gw);
}

AddrSet defaults() {
    AddrSet a;
    ip4_addr_set_u32(&a.ip, G_IPnetDefIP);
    ip4_addr_set_u32(&a.mask, G_IPnetDefNM);
    ip4_addr_set_u32(&a.gw, G_IPnetDefGW);
    return a;
}

void waitingMessage() {
    fputs("Waiting for DHCP server\r", stdout);
    lcdClear(7);
    lcdLine(7, "  Waiting for DHCP");
}

void dhcpPass() {
#if NETADDR_CMSIS
    osDelay(250);
#else
    TSKsleep(50);
#endif
}

} // namespace

extern "C" {

void GetMACaddr(uint8_t* hwaddr) { memcpy(hwaddr, kMac, sizeof kMac); }

int PrtAddr(char* buffer, uint32_t a) {
    return sprintf(buffer, "%d.%d.%d.%d", static_cast<int>(a & 0xFF), static_cast<int>((a >> 8) & 0xFF),
                   static_cast<int>((a >> 16) & 0xFF), static_cast<int>((a >> 24) & 0xFF));
}

#if !NETADDR_CMSIS
void NetAddr_Init(void) {
    G_IPnetStatic = 0;
    G_IPnetDefIP = kDefIP;
    G_IPnetDefNM = kDefNM;
    G_IPnetDefGW = kDefGW;
    char text[32];
    printf("\n\nDefault settings:\n");
    printf("IP address : ");
    PrtAddr(text, G_IPnetDefIP);
    puts(text);
    printf("Net Mask   : ");
    PrtAddr(text, G_IPnetDefNM);
    puts(text);
    printf("Gateway    : ");
    PrtAddr(text, G_IPnetDefGW);
    puts(text);
}
#endif

void LwIP_Init(void) {
    AddrSet a;
    ip4_addr_set_zero(&a.ip);
    ip4_addr_set_zero(&a.mask);
    ip4_addr_set_zero(&a.gw);
    if (G_IPnetStatic != 0) {
        a = defaults();
        WEBconsoleLock();
        fputs("Static IP address : ", stdout);
        showAddress(G_IPnetDefIP);
        puts("The Ethernet interface is ready");
        WEBconsoleUnlock();
        STM_EVAL_LEDOn(LED1);
        notifyMain();
    }
    tcpip_init(nullptr, nullptr);
    inStack(addInterface, &a);
}

#if NETADDR_CMSIS
void LwIP_DHCP_task(void const*) {
#else
void LwIP_DHCP_task(void) {
#endif
    WEBconsoleLock();
    waitingMessage();
    WEBconsoleUnlock();

    err_t started = ERR_OK;
    inStack(startDhcp, &started);

    bool blink = false;
    uint32_t shown = 0;
    for (;;) {
        dhcpPass();
        STM_EVAL_LEDToggle(LED1);
        WEBconsoleLock();
        if (blink) {
            fputs("                       \r", stdout);
            lcdClear(7);
        } else {
            waitingMessage();
        }
        WEBconsoleUnlock();
        blink = !blink;

        const uint32_t now = *reinterpret_cast<volatile uint32_t*>(&ip_2_ip4(&g_NetIF.ip_addr)->addr);
        if (now != 0) {
            WEBconsoleLock();
            fputs("Dynamic IP address : ", stdout);
            shown = now;
            break;
        }
        // Without a client (dhcp_start failed) there is nothing to wait for.
        struct dhcp* client = netif_dhcp_data(&g_NetIF);
        const uint8_t tries = client != nullptr ? *reinterpret_cast<volatile u8_t*>(&client->tries) : kDhcpTryLimit;
        if (started != ERR_OK || tries >= kDhcpTryLimit) {
            AddrSet a = defaults();
            inStack(setStatic, &a);
            WEBconsoleLock();
            fputs("DHCP timeout, fallback to static address : ", stdout);
            shown = G_IPnetDefIP;
            break;
        }
    }
    showAddress(shown);
    WEBconsoleUnlock();

    WEBconsoleLock();
    puts("The Ethernet interface is ready");
    WEBconsoleUnlock();
    STM_EVAL_LEDOn(LED1);
    notifyMain();

#if NETADDR_CMSIS
    osThreadTerminate(G_OStaskNow);
#else
    for (;;) TSKsleep(-1);
#endif
}

} // extern "C"
