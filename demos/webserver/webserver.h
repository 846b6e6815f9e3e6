// The seven web server images of the STM3220G-EVAL board: what differs
// between them (by OS_DEMO), and the start-up steps that the native main
// (webserver_native.cpp) and the CMSIS-RTOS main (webserver_cmsis.cpp) share.
//
// OS_DEMO's last digit is the front end and page store: 0 netconn with the
// page image, 1 sockets with the page image, 2 netconn with the SD card,
// 3 sockets with the SD card; 10 to 13 are native, 110 to 113 CMSIS-RTOS.
// The build's lwIP variant (LWIP_SOCKET, LWIP_PAGE_IMAGE) must agree.
#ifndef WEBSERVER_H
#define WEBSERVER_H

#include <stdint.h>

#ifndef OS_DEMO
#error "OS_DEMO names the web server image"
#endif

struct WebImage {
    int demo;
    bool sockets;
    bool sdCard;
    const char* frontEnd;    // LCD line 2 at start-up, line 3 after the countdown
    const char* storeFirst;  // LCD line 3 at start-up
    const char* storeAfter;  // LCD line 4 after the countdown
};

inline constexpr char kNetconnText[] = "    with netconn    ";
inline constexpr char kSocketsText[] = "  with BSD sockets  ";
inline constexpr char kMemoryFirst[] = "   using memory FS  ";
inline constexpr char kMemoryAfter[] = "  using memory FS   ";
inline constexpr char kCardText[] = "  using uSD FAT FS  ";

inline constexpr WebImage kWebImages[] = {
    {10, false, false, kNetconnText, kMemoryFirst, kMemoryAfter},
    {11, true, false, kSocketsText, kMemoryFirst, kMemoryAfter},
    {13, true, true, kSocketsText, kCardText, kCardText},
    {110, false, false, kNetconnText, kMemoryFirst, kMemoryAfter},
    {111, true, false, kSocketsText, kMemoryFirst, kMemoryAfter},
    {112, false, true, kNetconnText, kCardText, kCardText},
    {113, true, true, kSocketsText, kCardText, kCardText},
};

constexpr int webImageIndex(int demo) {
    for (int i = 0; i < static_cast<int>(sizeof kWebImages / sizeof kWebImages[0]); ++i) {
        if (kWebImages[i].demo == demo) return i;
    }
    return -1;
}
static_assert(webImageIndex(OS_DEMO) >= 0, "OS_DEMO names no web server image");
inline constexpr const WebImage& kWebImage = kWebImages[webImageIndex(OS_DEMO)];
static_assert(kWebImage.sockets == (LWIP_SOCKET != 0), "the lwIP variant's front end differs from OS_DEMO's");
static_assert(kWebImage.sdCard == (LWIP_PAGE_IMAGE == 0), "the lwIP variant's page store differs from OS_DEMO's");

// The start-up notifications the main task waits for, both of them.
inline constexpr int32_t kWebStartupEvents = 3;  // EVT_NETIF_READY | EVT_WEBFS_READY

// ---- board hooks (web_hooks.cpp) ----
// The next character received on the console, or 0 when none is waiting
// (a received NUL reads the same); never blocks.
extern "C" int GetKey(void);
// The blinker of the fourth LED (board index 3), every 250 ms. Native: the
// task "LED 3", stopped by suspending it; CMSIS-RTOS: the thread "TaskLed3",
// which toggles only while G_TaskLed3off is 0.
#if defined(OS_CMSIS_RTOS) && OS_CMSIS_RTOS
extern "C" void TaskLed3(void const* argument);
#else
extern "C" void TaskLed3(void);
#endif

// ---- start-up steps (web_startup.cpp) ----
// LCD lines 0 to 9 at pixel rows n x the font height, 20 characters each.
void webLcdLine(int line, const char* text);
void webLcdClear(int line);

// 115200 8N1 on USART3, unbuffered standard input and output, "\n\n".
void webConsoleOpen();
// LCD in black on 0xF9C0 with the title on line 0.
void webLcdOpen(const char* title);
// LEDs 0 to 3.
void webLedsOpen();
// The IO expanders; when they do not answer: the four failure lines and an
// endless loop.
void webIoeCheck();
// Buttons 0 to 2 as plain inputs.
void webButtonsOpen();
// SysTick at 200 Hz (SysTick's priority's top bits cleared first), then the
// handler slots of the image: SysTick, the PHY link, Ethernet and, with the
// SD card, its two interrupts.
void webTickAndHandlers();
// The SD card images: the card mounted and its root opened through the
// demo's own objects; when that fails: the four card lines and an endless
// loop. Does nothing in the page-image builds.
void webCardCheck();
// Lines 1 to 9 of the start-up screen, the countdown text on line 9.
void webStartScreen(const char* countdown);
// The 5-second countdown (a busy loop): the seconds digit at index 12 of
// text, on the console ("\r%s") and on line 9; G_IPnetStatic becomes the
// poll of the console, the buttons and the joystick, and the loop ends at
// 5 s or as soon as that is non-zero.
void webCountdown(char* text);
// The screen after the countdown; lines 7 and 8 are left to the address.
void webWorkScreen();

#endif
