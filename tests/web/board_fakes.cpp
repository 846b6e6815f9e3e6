// The recording board of board_fakes.h.
#include "board_fakes.h"

#include "stm322xg_eval.h"
#include "stm322xg_eval_ioe.h"
#include "stm322xg_eval_lcd.h"

#include <stdio.h>

namespace {
// LCD_GetFont hands out this same object, so the application and lineOf work on one row grid whose
// pitch is the Height of 24 pixels.
sFONT g_font = {nullptr, 16, 24};

// Formats into a 96-byte buffer, so snprintf cuts longer texts. Every argument arrives as unsigned
// long to match the %lu and %lx conversions, and arguments the format does not use are ignored.
// Each text is appended to calls in call order.
void record(const char* fmt, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0) {
    char buf[96];
    snprintf(buf, sizeof buf, fmt, a, b, c);
    bf::board().calls.push_back(buf);
}

// A row names a line only when it is a multiple of the height and falls in the first ten lines.
// For example, row 216 gives 216/24 = 9, row 240 gives 10 and so -1, and row 25 is off the grid
// and gives -1.
int lineOf(uint16_t row) { return row % g_font.Height == 0 && row / g_font.Height < 10 ? row / g_font.Height : -1; }
} // namespace

// A function-local static: one board for the whole process, built on first use.
bf::Board& bf::board() {
    static Board b;
    return b;
}

// A fresh Board leaves every line empty, and empty is what a clear leaves. Marking the lines
// "<untouched>" lets a test tell a line that was cleared from one that was never drawn.
void bf::resetBoard() {
    board() = Board{};
    for (std::string& l : board().line) l = "<untouched>";
}

extern "C" {

void STM_EVAL_LEDOn(Led_TypeDef led) { bf::board().led[led] = true; }
void STM_EVAL_LEDOff(Led_TypeDef led) { bf::board().led[led] = false; }
void STM_EVAL_LEDToggle(Led_TypeDef led) { bf::board().led[led] = !bf::board().led[led]; }
// Returns the stored level as it is, so by default pin 0 reads 0 and pins 1 and 2 read 1.
uint32_t STM_EVAL_PBGetState(Button_TypeDef button) { return static_cast<uint32_t>(bf::board().pin[button]); }

JOYState_TypeDef IOE_JoyStickGetState(void) {
    ++bf::board().joystickReads;
    return static_cast<JOYState_TypeDef>(bf::board().joystick);
}

sFONT* LCD_GetFont(void) { return &g_font; }
void LCD_ClearLine(uint16_t row) {
    int l = lineOf(row);
    // An off-grid row changes no line; it is recorded in calls so a test can see it.
    if (l < 0) return record("LCD_ClearLine(%lu) off the line grid", row);
    bf::board().line[l] = "";
    ++bf::board().clears[l];
}
void LCD_DisplayStringLine(uint16_t row, uint8_t* text) {
    int l = lineOf(row);
    if (l < 0) return record("LCD_DisplayStringLine(%lu) off the line grid", row);
    // Appends, so two draws with no clear between them read as one joined text.
    bf::board().line[l] += reinterpret_cast<const char*>(text);
}

void RCC_APB1PeriphClockCmd(uint32_t periph, FunctionalState state) { record("APB1 %lx %lu", periph, state); }
void PWR_BackupAccessCmd(FunctionalState state) { record("backup access %lu", state); }
void RCC_LSICmd(FunctionalState state) { record("LSI %lu", state); }
FlagStatus RCC_GetFlagStatus(uint8_t flag) {
    record("flag %lx", flag);
    // Post-decrement: with lsiPolls at 2, the first two polls give RESET and the third gives SET.
    // The counter keeps falling past zero, and every later poll gives SET.
    return bf::board().lsiPolls-- > 0 ? RESET : SET;
}
void RCC_RTCCLKConfig(uint32_t source) { record("RTC clock %lx", source); }
void RCC_RTCCLKCmd(FunctionalState state) { record("RTC clock on %lu", state); }
ErrorStatus RTC_WaitForSynchro(void) {
    record("synchro");
    return SUCCESS;
}
ErrorStatus RTC_Init(const RTC_InitTypeDef* init) {
    record("init %lu %lu %lu", init->RTC_HourFormat, init->RTC_AsynchPrediv, init->RTC_SynchPrediv);
    return SUCCESS;
}
ErrorStatus RTC_AlarmCmd(uint32_t alarm, FunctionalState state) {
    record("alarm %lx %lu", alarm, state);
    return SUCCESS;
}
ErrorStatus RTC_SetTime(uint32_t format, const RTC_TimeTypeDef* time) {
    // A non-binary format is only recorded; the time is still stored as given.
    if (format != RTC_Format_BIN) record("RTC_SetTime in BCD");
    bf::board().time = *time;
    ++bf::board().setTimeCalls;
    return SUCCESS;
}
ErrorStatus RTC_SetDate(uint32_t format, const RTC_DateTypeDef* date) {
    if (format != RTC_Format_BIN) record("RTC_SetDate in BCD");
    bf::board().date = *date;
    ++bf::board().setDateCalls;
    return SUCCESS;
}
void RTC_GetTime(uint32_t format, RTC_TimeTypeDef* time) {
    if (format != RTC_Format_BIN) record("RTC_GetTime in BCD");
    *time = bf::board().time;
}
void RTC_GetDate(uint32_t format, RTC_DateTypeDef* date) {
    if (format != RTC_Format_BIN) record("RTC_GetDate in BCD");
    *date = bf::board().date;
}

} // extern "C"
