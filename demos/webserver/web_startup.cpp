// Start-up steps shared by both flavours of the web server demo; see
// webserver.h. Everything here runs in the main task before the network
// starts, when no other task prints: the console is used without its lock.
#include "webserver.h"

#include "NetAddr.h"
#include "Velkor.h"
#include "cmsis_core.h"
#include "ethernetif_STM3220G.h"
#include "stm322xg_eval.h"
#include "stm322xg_eval_ioe.h"
#include "stm322xg_eval_lcd.h"

#include <stdio.h>

#if !LWIP_PAGE_IMAGE
#include "ff.h"
#include "stm322xg_eval_sdio_sd.h"

// The demo's own volume and directory, used once for the card check; the
// server task registers its own volume for drive "0" later.
FATFS g_FileSys;
DIR g_Dir;
#endif

USART_InitTypeDef USART_InitStructure;

namespace {

constexpr uint16_t kTextColour = 0x0000;
constexpr uint16_t kBackColour = 0xF9C0;
constexpr uint32_t kTickReload = 599999;  // 200 Hz at 120 MHz
constexpr int32_t kTicksPerSecond = 200;

// Slot 0 is SysTick, slot n + 1 device interrupt n.
constexpr int kSlotExti15_10 = 40 + 1;
constexpr int kSlotEth = 61 + 1;
constexpr int kSlotSdio = 49 + 1;
constexpr int kSlotSdDma = 59 + 1;

[[noreturn]] void stopHere() {
    for (;;) {
    }
}

} // namespace

void webLcdLine(int line, const char* text) {
    LCD_DisplayStringLine(static_cast<uint16_t>(LINE(line)), reinterpret_cast<uint8_t*>(const_cast<char*>(text)));
}

void webLcdClear(int line) { LCD_ClearLine(static_cast<uint16_t>(LINE(line))); }

void webConsoleOpen() {
    USART_InitStructure.USART_BaudRate = 115200;
    USART_InitStructure.USART_WordLength = USART_WordLength_8b;
    USART_InitStructure.USART_StopBits = USART_StopBits_1;
    USART_InitStructure.USART_Parity = USART_Parity_No;
    USART_InitStructure.USART_Mode = USART_Mode_Rx | USART_Mode_Tx;
    USART_InitStructure.USART_HardwareFlowControl = USART_HardwareFlowControl_None;
    STM_EVAL_COMInit(COM1, &USART_InitStructure);
    setvbuf(stdin, nullptr, _IONBF, 0);
    setvbuf(stdout, nullptr, _IONBF, 0);
    puts("\n\n");
}

void webLcdOpen(const char* title) {
    STM322xG_LCD_Init();
    LCD_Clear(kBackColour);
    LCD_SetColors(kTextColour, kBackColour);
    webLcdLine(0, title);
}

void webLedsOpen() {
    static const Led_TypeDef kLeds[] = {LED1, LED2, LED3, LED4};
    for (Led_TypeDef led : kLeds) STM_EVAL_LEDInit(led);
}

void webIoeCheck() {
    if (IOE_Config() == IOE_OK) return;
    webLcdLine(4, "IO Expander FAILED ");
    webLcdLine(5, " Please Reset the  ");
    webLcdLine(6, "   board and start ");
    webLcdLine(7, "    again          ");
    stopHere();
}

void webButtonsOpen() {
    static const Button_TypeDef kButtons[] = {BUTTON_WAKEUP, BUTTON_TAMPER, BUTTON_KEY};
    for (Button_TypeDef b : kButtons) STM_EVAL_PBInit(b, BUTTON_MODE_GPIO);
}

void webTickAndHandlers() {
    // SHPR3 &= 0x1FFFFFFF: the top three bits of SysTick's priority byte.
    SCB->SHPR[SCB_SHPR_SYSTICK] = SCB->SHPR[SCB_SHPR_SYSTICK] & 0x1Fu;
    SysTick->LOAD = kTickReload;
    SysTick->CTRL = armv7m::systick::kEnable | armv7m::systick::kTickInt | armv7m::systick::kClkSourceCpu;
    G_OSisrTbl[0] = TIMtick;
    G_OSisrTbl[kSlotExti15_10] = EXTI15_10_IRQHandler;
    G_OSisrTbl[kSlotEth] = ETH_IRQHandler;
#if !LWIP_PAGE_IMAGE
    G_OSisrTbl[kSlotSdio] = SD_ProcessIRQSrc;
    G_OSisrTbl[kSlotSdDma] = SD_ProcessDMAIRQ;
#else
    (void)kSlotSdio;
    (void)kSlotSdDma;
#endif
}

void webCardCheck() {
#if !LWIP_PAGE_IMAGE
    // The directory is opened only to see that the volume reads; it is never
    // read or closed.
    if (f_mount(&g_FileSys, "0", 1) == FR_OK && f_opendir(&g_Dir, "/") == FR_OK) return;
    webLcdLine(5, "Cannot mount volume ");
    webLcdLine(6, "  on the micro SD   ");
    webLcdLine(8, "      Make sure     ");
    webLcdLine(9, " JP22 is not fitted ");
    stopHere();
#endif
}

void webStartScreen(const char* countdown) {
    webLcdLine(1, "  lwIP  Webserver   ");
    webLcdLine(2, kWebImage.frontEnd);
    webLcdLine(3, kWebImage.storeFirst);
    webLcdLine(5, "Will use DHCP unless");
    webLcdLine(6, "key pressed on UART ");
    webLcdLine(7, " switch / joystick  ");
    webLcdLine(9, countdown);
}

void webCountdown(char* text) {
    const int32_t t0 = G_OStimCnt;
    int32_t shown = -1;
    for (;;) {
        const int32_t elapsed = (G_OStimCnt - t0) * 1000 / kTicksPerSecond;
        const int32_t s = (5999 - elapsed) / 1000;
        if (s != shown) {
            shown = s;
            text[12] = static_cast<char>('0' + s);
            printf("\r%s", text);
            webLcdLine(9, text);
        }
        // Any received character but NUL counts, as does any button or
        // joystick position: the character code itself is combined.
        const int32_t v = GetKey() | (STM_EVAL_PBGetState(BUTTON_WAKEUP) != 0) |
                          (STM_EVAL_PBGetState(BUTTON_TAMPER) == 0) | (STM_EVAL_PBGetState(BUTTON_KEY) == 0) |
                          (IOE_JoyStickGetState() != JOY_NONE);
        G_IPnetStatic = v;
        if (elapsed >= 5000 || v != 0) return;
    }
}

void webWorkScreen() {
    webLcdClear(1);
    webLcdLine(2, "  lwIP  Webserver   ");
    webLcdLine(3, kWebImage.frontEnd);
    webLcdLine(4, kWebImage.storeAfter);
    static const int kCleared[] = {5, 6, 7, 9};  // 8 keeps what it shows
    for (int line : kCleared) webLcdClear(line);
}
