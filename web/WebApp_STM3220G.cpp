// The web application of the STM3220G-EVAL board (see WebApp_STM3220G.h):
// LEDs and their blinker, LCD lines, real-time clock, switches and the task
// table, over the board utilities and the peripheral library.
#include "WebApp_STM3220G.h"

#include "CGI_SSI.h"

#include "Velkor.h"
#include "stm322xg_eval.h"
#include "stm322xg_eval_ioe.h"
#include "stm322xg_eval_lcd.h"
#include "stm32f2xx_rtc.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef OS_DEMO
#error "OS_DEMO must name the image (10, 11, 13, 110 to 113)"
#endif

#if defined(OS_CMSIS_RTOS) && OS_CMSIS_RTOS
#define WEB_APP_CMSIS 1
#else
#define WEB_APP_CMSIS 0
#endif

#define WEB_APP_TEXT(x) #x
#define WEB_APP_NUMBER(x) WEB_APP_TEXT(x)

namespace {

const char g_DayOfWeek[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char g_MonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char g_SwitchState[2][4] = {"OFF", "ON"};
const char kNoName[] = "---";  // a weekday or month the clock should not hold

struct VarInit {
    const char* name;
    const char* value;
};

// In the order of their definition; with the engine's "WebPageRTOS" and
// "UP_TIME" the table holds 40 of its 48 slots.
constexpr VarInit kVars[] = {
    {"REMOTE_HOST", "STM3220G"},  {"RTOS_ID", "Velkor"},         {"OS_DEMO", WEB_APP_NUMBER(OS_DEMO)},
    {"SHOW_LCD_PAGE", "YES"},     {"SHOW_LED_PAGE", "YES"},      {"SHOW_RTC_PAGE", "YES"},
    {"SHOW_SW_PAGE", "YES"},      {"LCD_HAS_LINE_0", "YES"},     {"LCD_HAS_LINE_1", "YES"},
    {"LCD_HAS_LINE_2", "YES"},    {"LCD_HAS_LINE_3", "YES"},     {"LCD_HAS_LINE_4", "YES"},
    {"LCD_HAS_LINE_5", "YES"},    {"LCD_HAS_LINE_6", "YES"},     {"LCD_HAS_LINE_7", "YES"},
    {"LCD_HAS_LINE_8", "YES"},    {"LCD_HAS_LINE_9", "YES"},     {"LED0_PRESENT", "NO"},
    {"LED1_PRESENT", "YES"},      {"LED2_PRESENT", "YES"},       {"LED3_PRESENT", "YES"},
    {"LED4_PRESENT", "YES"},      {"LED5_PRESENT", "NO"},        {"LED6_PRESENT", "NO"},
    {"LED7_PRESENT", "NO"},       {"LED8_PRESENT", "NO"},        {"LED9_PRESENT", "NO"},
    {"SW0", "YES"},               {"SW1", "YES"},                {"SW2", "YES"},
    {"SW3", "YES"},               {"SW4", "YES"},                {"SW5", "YES"},
    {"SW6", "YES"},               {"SW7", "YES"},                {"SW8", "--"},
    {"SW9", "--"},                {"DATE_LOCAL", " "},
};
static_assert(sizeof kVars / sizeof kVars[0] == 38, "the board defines 38 variables");

constexpr int kLcdLines = 10;
constexpr Led_TypeDef kBlinkLed = LED4;  // board index 3

/* ---- the blinker of LED 3 ---- */

#if WEB_APP_CMSIS
void blinkerStop() { G_TaskLed3off = 1; }
void blinkerStart() { G_TaskLed3off = 0; }
#else
// Found by name each time: a board without the task simply has no blinker.
void blinkerStop() {
    if (TaskDesc* t = TSKgetID("LED 3")) TSKsuspend(t);
}
void blinkerStart() {
    if (TaskDesc* t = TSKgetID("LED 3")) TSKresume(t);
}
#endif

/* ---- the clock ---- */

void startClock() {
    RCC_APB1PeriphClockCmd(RCC_APB1Periph_PWR, ENABLE);
    PWR_BackupAccessCmd(ENABLE);
    RCC_LSICmd(ENABLE);
    while (RCC_GetFlagStatus(RCC_FLAG_LSIRDY) == RESET) {
    }
    RCC_RTCCLKConfig(RCC_RTCCLKSource_LSI);
    RCC_RTCCLKCmd(ENABLE);
    RTC_WaitForSynchro();
    // 128 x 250 = 32000: one count per second from the nominal 32 kHz LSI.
    RTC_InitTypeDef init;
    init.RTC_HourFormat = RTC_HourFormat_24;
    init.RTC_AsynchPrediv = 127;
    init.RTC_SynchPrediv = 249;
    RTC_Init(&init);
    RTC_AlarmCmd(RTC_Alarm_A, DISABLE);
}

// The low 8 bits of a decimal field, as strtol reads it; the arithmetic is
// unsigned so that no value of the field can overflow.
uint8_t fieldByte(const char* text, unsigned long minus) {
    return static_cast<uint8_t>(static_cast<unsigned long>(strtol(text, nullptr, 10)) - minus);
}

/* ---- switches ---- */

void setSwitch(const char* name, bool on) {
    if (char* v = SSIgetVar(name)) strcpy(v, g_SwitchState[on ? 1 : 0]);
}

/* ---- the task table ---- */

// Writes into [pos, last]; last is where the terminator goes once full.
struct Writer {
    char* pos;
    char* last;

    void print(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (pos >= last) return;
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(pos, static_cast<size_t>(last - pos) + 1, fmt, ap);
        va_end(ap);
        if (n < 0) n = 0;
        pos += n < last - pos ? n : last - pos;
    }
};

#if WEB_APP_CMSIS
const char kRule68[] = "--------------------------------------------------------------------";
static_assert(sizeof kRule68 == 69, "a rule of 68 hyphens");
#else
const char kRule34[] = "----------------------------------";
static_assert(sizeof kRule34 == 35, "a rule of 34 hyphens");
const char State[4][8] = {"Ready  ", "Running", "Suspend", "Blocked"};

// A task parked on its own semaphore without a time-out and without an event
// wait is dormant or suspended; any other wait is a block.
const char* stateOf(const TaskDesc* t, const TaskDesc* running) {
    if (t->Blocked == nullptr) return State[t == running ? 1 : 0];
    if (t->Blocked == &t->Priv && t->ToutPrev == nullptr && t->EvtAND == 0) return State[2];
    return State[3];
}
#endif

} // namespace

/* ---- registration ---- */

extern "C" void CGIinit(void) { CGInewHandler("/leds.cgi", LEDS_CGI_Handler); }

extern "C" void POSTinit(void) {
    POSTnewHandler("/lcd.cgi", LCD_POST_Handler);
    POSTnewHandler("/rtc.cgi", RTC_POST_Handler);
}

extern "C" void SSIinit(void) {
    for (const VarInit& v : kVars) SSInewVar(v.name, v.value, nullptr);
    startClock();
    SSInewUpdate(SwitchUpdate);
    SSInewUpdate(RTCupdate);
}

/* ---- handlers ---- */

// Every submission sets all four LEDs: ticked boxes on, the others off.
extern "C" const char* LEDS_CGI_Handler(int nParams, char* param[], char* value[]) {
    STM_EVAL_LEDOff(LED1);
    STM_EVAL_LEDOff(LED2);
    STM_EVAL_LEDOff(LED3);
    blinkerStop();
    STM_EVAL_LEDOff(kBlinkLed);
    for (int i = 0; i < nParams; ++i) {
        const char* v = value[i];
        if (strcmp(param[i], "led") != 0 || v == nullptr || v[0] < '1' || v[0] > '4' || v[1] != '\0') continue;
        const int box = v[0] - '0';  // the boxes LED1 to LED4 are board LEDs 0 to 3
        STM_EVAL_LEDOn(static_cast<Led_TypeDef>(box - 1));
        if (box == 4) blinkerStart();
    }
    return "/LED.shtml";
}

// Every submission rewrites all ten lines; a line without text is cleared.
extern "C" const char* LCD_POST_Handler(int nParams, char* param[], char* value[]) {
    char* text[kLcdLines] = {};
    for (int i = 0; i < nParams; ++i) {
        const char* n = param[i];
        if (strncmp(n, "line", 4) == 0 && n[4] >= '0' && n[4] <= '9' && n[5] == '\0') text[n[4] - '0'] = value[i];
    }
    for (int line = 0; line < kLcdLines; ++line) {
        LCD_ClearLine(static_cast<uint16_t>(LINE(line)));
        if (text[line] != nullptr) LCD_DisplayStringLine(static_cast<uint16_t>(LINE(line)), reinterpret_cast<uint8_t*>(text[line]));
    }
    return "/LCD.shtml";
}

extern "C" int RTCweekDay(int year, int month, int day) {
    int y1, z;
    if (month < 3) {
        y1 = year;
        z = year - 1;
    } else {
        y1 = year - 2;
        z = year;
    }
    return 1 + ((23 * month) / 9 + day + 4 + y1 + z / 4 - z / 100 + z / 400) % 7;
}

// Fields missing or empty stay 0; values go to the clock unchecked.
extern "C" const char* RTC_POST_Handler(int nParams, char* param[], char* value[]) {
    RTC_TimeTypeDef time;
    RTC_DateTypeDef date;
    memset(&time, 0, sizeof time);
    memset(&date, 0, sizeof date);
    struct Field {
        const char* name;
        uint8_t* byte;
        unsigned long minus;  // "yr" is a four-digit year
    };
    const Field fields[] = {{"sec", &time.RTC_Seconds, 0}, {"min", &time.RTC_Minutes, 0}, {"hrs", &time.RTC_Hours, 0},
                            {"day", &date.RTC_Date, 0},    {"mth", &date.RTC_Month, 0},   {"yr", &date.RTC_Year, 2000}};
    for (int i = 0; i < nParams; ++i) {
        if (value[i] == nullptr || value[i][0] == '\0') continue;
        for (const Field& f : fields) {
            if (strcmp(param[i], f.name) == 0) *f.byte = fieldByte(value[i], f.minus);
        }
    }
    date.RTC_WeekDay = static_cast<uint8_t>(RTCweekDay(2000 + date.RTC_Year, date.RTC_Month, date.RTC_Date));
    RTC_SetTime(RTC_Format_BIN, &time);
    RTC_SetDate(RTC_Format_BIN, &date);
    return "/RTC.shtml";
}

/* ---- updaters ---- */

extern "C" void SwitchUpdate(void) {
    setSwitch("SW0", STM_EVAL_PBGetState(BUTTON_WAKEUP) != 0);  // reads 1 while pressed
    setSwitch("SW1", STM_EVAL_PBGetState(BUTTON_TAMPER) == 0);  // these two read 0
    setSwitch("SW2", STM_EVAL_PBGetState(BUTTON_KEY) == 0);
    // Select, down, left, right and up, the joystick read anew for each.
    static const char* const kJoy[] = {"SW3", "SW4", "SW5", "SW6", "SW7"};
    for (int i = 0; i < 5; ++i) setSwitch(kJoy[i], IOE_JoyStickGetState() == JOY_SEL + i);
}

extern "C" void RTCupdate(void) {
    char* v = SSIgetVar("DATE_LOCAL");
    if (v == nullptr) return;
    RTC_TimeTypeDef time;
    RTC_DateTypeDef date;
    RTC_GetTime(RTC_Format_BIN, &time);
    RTC_GetDate(RTC_Format_BIN, &date);
    const int wd = date.RTC_WeekDay, mth = date.RTC_Month;
    snprintf(v, SSI_TEXT_SIZE, "%s, %02d-%s-%04d  %02d:%02d:%02d", wd >= 1 && wd <= 7 ? g_DayOfWeek[wd - 1] : kNoName,
             date.RTC_Date, mth >= 1 && mth <= 12 ? g_MonthNames[mth - 1] : kNoName, 2000 + date.RTC_Year,
             time.RTC_Hours, time.RTC_Minutes, time.RTC_Seconds);
}

/* ---- the task table ---- */

#if WEB_APP_CMSIS
// The static option set keeps no task list to walk.
extern "C" char* WebPageRTOS(char* out, int room) {
    if (room <= 0) return out;
    *out = '\0';
    Writer w{out, out + room - 1};
    w.print("<br>%s<br>RTOS task info is not available with CMSIS RTOS API<br>%s<br>", kRule68, kRule68);
    return w.pos;
}
#else
// Levels from the most urgent to that of "Idle", tasks of one level in the
// order of the kernel's task list. Read without a lock: the server task
// runs, and the others' descriptors change only between its steps.
extern "C" char* WebPageRTOS(char* out, int room) {
    if (room <= 0) return out;
    *out = '\0';
    Writer w{out, out + room - 1};
    const TaskDesc* running = G_OStaskNow;
    w.print("<pre><br>Name            State  Prio  Stack<br>%s<br>", kRule34);
    for (int32_t level = 0; level < OS_LEVELS; ++level) {
        for (const TaskDesc* t = g_TaskList; t != nullptr; t = t->TaskNext) {
            if (t->Prio != level) continue;
            char stack[16];
            int32_t used = TSKstkChk(t, 0);
            if (used < 0)
                strcpy(stack, "    N/A");
            else
                snprintf(stack, sizeof stack, "%7d", static_cast<int>(used));
            w.print("\r\n%-15s%s  %2d %s", t->Name != nullptr ? t->Name : "", stateOf(t, running), static_cast<int>(level),
                    stack);
        }
    }
    w.print("<br><br>%s\n\n", kRule34);
    w.print("RTOS Timer Tick %10u\n\n", static_cast<unsigned>(G_OStimCnt));
    return w.pos;
}
#endif
