// Real-time clock model of the simulated machine, behind the RTC, PWR and
// backup-domain RCC calls of stm32f2xx_rtc.h.
//
// The calendar is a set of fields (as the RTC's registers hold them) that
// advances with simulated time at the rate the program's settings give:
// the RTC clock source (LSI 32 kHz, LSE 32.768 kHz) divided by the two
// prescalers, only while the RTC clock is enabled. At start the fields hold
// the host's local time, or VELKOR_SIM_RTC ("YYYY-MM-DD HH:MM:SS"). The chip
// keeps the weekday as written and never computes one; where the model has
// to (at start, and for a date set without one) it numbers the days as the
// board's web application does, Sunday = 1 to Saturday = 7. As on
// the chip, writes need backup-domain access and a running RTC clock, and
// fail (ERROR) without them. Values are kept as written, so a day or month 0
// stays what it is; a day past a month's end rolls over at midnight.
//
// Control commands:
//   rtc                                   the calendar as JSON
//   rtc set YYYY-MM-DD HH:MM:SS [WD]      set it (24-hour; weekday 1-7,
//                                         else from the date, Sunday = 1)
#include "stm32f2xx_rtc.h"

#include "sim/options.h"
#include "sim/sim.h"

#include <cstdio>
#include <ctime>
#include <mutex>

RTC_TypeDef g_stm32SimRtc;
PWR_TypeDef g_stm32SimPwr;

namespace {

const sim::ModelOptions kOptions{"VELKOR_SIM_RTC"};

constexpr uint32_t kCsrLsiOn = 1u << 0, kCsrLsiRdy = 1u << 1;
constexpr uint32_t kBdcrRtcSelMask = 3u << 8, kBdcrRtcEn = 1u << 15;
constexpr uint32_t kPwrCrDbp = 1u << 8;

struct Calendar {
    int year = 0, month = 1, day = 1, weekday = 1;  // year 0-99 = 2000-2099
    int hour = 0, minute = 0, second = 0;            // 24-hour
};

int monthDays(int month, int year) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    return month == 2 && year % 4 == 0 ? 29 : days[month - 1];
}

// Weekday (Sunday = 1) of a date of 2000-2099, by Zeller's congruence.
int weekdayOf(int year, int month, int day) {
    int y = 2000 + year, m = month;
    if (m < 3) {
        m += 12;
        --y;
    }
    const int h = (day + 13 * (m + 1) / 5 + y + y / 4 - y / 100 + y / 400) % 7;  // 0 = Saturday
    return (h + 6) % 7 + 1;
}

void advance(Calendar& c, uint64_t seconds) {
    uint64_t total = static_cast<uint64_t>(c.second) + seconds;
    c.second = static_cast<int>(total % 60);
    total = static_cast<uint64_t>(c.minute) + total / 60;
    c.minute = static_cast<int>(total % 60);
    total = static_cast<uint64_t>(c.hour) + total / 60;
    c.hour = static_cast<int>(total % 24);
    for (uint64_t days = total / 24; days > 0; --days) {
        c.weekday = c.weekday % 7 + 1;
        if (++c.day > monthDays(c.month, c.year)) {
            c.day = 1;
            if (++c.month > 12) {
                c.month = 1;
                c.year = (c.year + 1) % 100;
            }
        }
    }
}

bool parseCalendar(const char* text, Calendar& c) {
    int y, mo, d, h, mi, s, end = -1;
    if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &end) != 6 || text[end] != '\0' ||
        text[0] < '0' || text[0] > '9')
        return false;
    if (y < 2000 || y > 2099 || mo < 0 || mo > 12 || d < 0 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        s < 0 || s > 59)
        return false;
    c.year = y - 2000;
    c.month = mo;
    c.day = d;
    c.hour = h;
    c.minute = mi;
    c.second = s;
    c.weekday = mo >= 1 && d >= 1 ? weekdayOf(c.year, mo, d) : 1;
    return true;
}

class Clock {
public:
    Clock() {
        const char* preset = sim::textOption("VELKOR_SIM_RTC");
        if (preset && !parseCalendar(preset, cal_))
            sim::refuseOption("VELKOR_SIM_RTC", preset,
                              "the clock at start must be a date and time YYYY-MM-DD HH:MM:SS of 2000 to 2099");
        if (!preset) {
            const std::time_t now = std::time(nullptr);
            std::tm tm{};
            localtime_r(&now, &tm);
            cal_.year = (tm.tm_year + 1900 - 2000) % 100;
            if (cal_.year < 0) cal_.year = 0;
            cal_.month = tm.tm_mon + 1;
            cal_.day = tm.tm_mday;
            cal_.weekday = tm.tm_wday + 1;  // tm_wday 0 is Sunday
            cal_.hour = tm.tm_hour;
            cal_.minute = tm.tm_min;
            cal_.second = tm.tm_sec;
        }
        sim::registerModel({"rtc", "| set YYYY-MM-DD HH:MM:SS [WEEKDAY]", &Clock::command, this});
    }

    Calendar now() {
        std::lock_guard<std::mutex> g(lock_);
        catchUp();
        return cal_;
    }

    void set(const Calendar& c) {
        std::lock_guard<std::mutex> g(lock_);
        catchUp();
        cal_ = c;
        anchorUs_ = sim::nowUs();
    }

    // The program changed a setting: time up to now counts at the old rate.
    void resettle(uint32_t hz, uint32_t async, uint32_t sync, bool twelve) {
        std::lock_guard<std::mutex> g(lock_);
        catchUp();
        hz_ = hz;
        async_ = async;
        sync_ = sync;
        twelveHour_ = twelve;
    }

    bool twelveHour() {
        std::lock_guard<std::mutex> g(lock_);
        return twelveHour_;
    }
    void prescalers(uint32_t& async, uint32_t& sync) {
        std::lock_guard<std::mutex> g(lock_);
        async = async_;
        sync = sync_;
    }

    static bool command(void* self, const sim::Words& a, std::string& reply) {
        auto* clk = static_cast<Clock*>(self);
        if (a.empty()) {
            const Calendar c = clk->now();
            char b[160];
            std::snprintf(b, sizeof b,
                          "{\"date\":\"%04d-%02d-%02d\",\"time\":\"%02d:%02d:%02d\",\"weekday\":%d,\"format\":%d}",
                          2000 + c.year, c.month, c.day, c.hour, c.minute, c.second, c.weekday,
                          clk->twelveHour() ? 12 : 24);
            reply = b;
            return true;
        }
        if ((a.size() == 3 || a.size() == 4) && a[0] == "set") {
            Calendar c;
            long wd = 0;
            if (parseCalendar((a[1] + " " + a[2]).c_str(), c) &&
                (a.size() == 3 || sim::parseWhole(a[3], 1, 7, wd))) {
                if (a.size() == 4) c.weekday = static_cast<int>(wd);
                clk->set(c);
                return true;
            }
        }
        reply = "usage: rtc | rtc set YYYY-MM-DD HH:MM:SS [WEEKDAY 1-7]";
        return false;
    }

private:
    void catchUp() {
        const uint64_t now = sim::nowUs();
        const uint64_t div = static_cast<uint64_t>(async_ + 1) * (sync_ + 1);
        if (hz_ == 0 || now <= anchorUs_) {
            anchorUs_ = now;
            return;
        }
        // Counts of the calendar clock since the anchor, in whole seconds;
        // the anchor moves by exactly the time those seconds took.
        const uint64_t us = now - anchorUs_;
        const uint64_t secs = us * hz_ / (div * 1000000u);
        if (secs == 0) return;
        advance(cal_, secs);
        anchorUs_ += secs * div * 1000000u / hz_;
    }

    std::mutex lock_;
    Calendar cal_;
    uint64_t anchorUs_ = 0;
    uint32_t hz_ = 0;  // calendar clock source, 0: stopped
    uint32_t async_ = 0x7F, sync_ = 0xFF;  // reset values
    bool twelveHour_ = false;
};

Clock& rtcClock() {
    static Clock c;
    return c;
}
// Built before main, so that the control channel lists it from the start.
Clock& g_clockAtStart = rtcClock();

// The RTC clock as the RCC selects and gates it.
uint32_t sourceHz() {
    const uint32_t bdcr = g_stm32Sim.rcc.BDCR;
    if ((bdcr & kBdcrRtcEn) == 0) return 0;
    switch (bdcr & kBdcrRtcSelMask) {
    case RCC_RTCCLKSource_LSE: return 32768;
    case RCC_RTCCLKSource_LSI: return (g_stm32Sim.rcc.CSR & kCsrLsiOn) ? 32000 : 0;
    case 0x300u: return 1000000;  // HSE divided to 1 MHz, as programs set it
    default: return 0;
    }
}

void resettle() {
    uint32_t async, sync;
    rtcClock().prescalers(async, sync);
    rtcClock().resettle(sourceHz(), async, sync, rtcClock().twelveHour());
}

bool writable() { return (g_stm32SimPwr.CR & kPwrCrDbp) != 0 && sourceHz() != 0; }

uint8_t toBcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }
int fromBcd(uint8_t v) { return ((v >> 4) & 0xF) * 10 + (v & 0xF); }
int in(uint32_t format, uint8_t v) { return format == RTC_Format_BIN ? v : fromBcd(v); }
uint8_t out(uint32_t format, int v) { return format == RTC_Format_BIN ? static_cast<uint8_t>(v) : toBcd(v); }

// Reading the time freezes the date the program reads next, as the chip's
// shadow registers do, so that a pair read across midnight stays consistent.
bool g_dateFrozen = false;
Calendar g_frozen;

void atomicSet(volatile uint32_t& reg, uint32_t bits, bool on) {
    if (on)
        __atomic_fetch_or(const_cast<uint32_t*>(&reg), bits, __ATOMIC_SEQ_CST);
    else
        __atomic_fetch_and(const_cast<uint32_t*>(&reg), ~bits, __ATOMIC_SEQ_CST);
}

} // namespace

extern "C" {

// The LSI is ready as soon as it is on.
void RCC_LSICmd(FunctionalState state) {
    atomicSet(g_stm32Sim.rcc.CSR, kCsrLsiOn | kCsrLsiRdy, state != DISABLE);
    resettle();
}

FlagStatus RCC_GetFlagStatus(uint8_t flag) {
    const uint32_t bit = 1u << (flag & 0x1Fu);
    uint32_t reg = 0;
    switch (flag >> 5) {
    case 1: reg = g_stm32Sim.rcc.CR; break;
    case 2: reg = g_stm32Sim.rcc.BDCR; break;
    case 3: reg = g_stm32Sim.rcc.CSR; break;
    default: return RESET;
    }
    return (reg & bit) != 0 ? SET : RESET;
}

void RCC_RTCCLKConfig(uint32_t source) {
    g_stm32Sim.rcc.BDCR = (g_stm32Sim.rcc.BDCR & ~kBdcrRtcSelMask) | (source & kBdcrRtcSelMask);
    resettle();
}

void RCC_RTCCLKCmd(FunctionalState state) {
    atomicSet(g_stm32Sim.rcc.BDCR, kBdcrRtcEn, state != DISABLE);
    resettle();
}

void PWR_BackupAccessCmd(FunctionalState state) { atomicSet(g_stm32SimPwr.CR, kPwrCrDbp, state != DISABLE); }

ErrorStatus RTC_Init(const RTC_InitTypeDef* init) {
    if (!writable()) return ERROR;
    sim::CpuSection cpu;
    rtcClock().resettle(sourceHz(), init->RTC_AsynchPrediv & 0x7Fu, init->RTC_SynchPrediv & 0x1FFFu,
                     init->RTC_HourFormat == RTC_HourFormat_12);
    return SUCCESS;
}

ErrorStatus RTC_WaitForSynchro(void) { return sourceHz() != 0 ? SUCCESS : ERROR; }

ErrorStatus RTC_AlarmCmd(uint32_t, FunctionalState) { return writable() ? SUCCESS : ERROR; }

ErrorStatus RTC_SetTime(uint32_t format, const RTC_TimeTypeDef* time) {
    if (!writable()) return ERROR;
    sim::CpuSection cpu;
    g_dateFrozen = false;
    Calendar c = rtcClock().now();
    int hour = in(format, time->RTC_Hours);
    if (rtcClock().twelveHour()) {
        hour %= 12;  // 12 AM is midnight, 12 PM noon
        if (time->RTC_H12 == RTC_H12_PM) hour += 12;
    }
    c.hour = hour;
    c.minute = in(format, time->RTC_Minutes);
    c.second = in(format, time->RTC_Seconds);
    rtcClock().set(c);
    return SUCCESS;
}

ErrorStatus RTC_SetDate(uint32_t format, const RTC_DateTypeDef* date) {
    if (!writable()) return ERROR;
    sim::CpuSection cpu;
    g_dateFrozen = false;
    Calendar c = rtcClock().now();
    c.year = in(format, date->RTC_Year);
    c.month = in(format, date->RTC_Month);
    c.day = in(format, date->RTC_Date);
    c.weekday = date->RTC_WeekDay & 7;
    rtcClock().set(c);
    return SUCCESS;
}

void RTC_GetTime(uint32_t format, RTC_TimeTypeDef* time) {
    sim::CpuSection cpu;
    const Calendar c = rtcClock().now();
    g_frozen = c;
    g_dateFrozen = true;
    int hour = c.hour;
    time->RTC_H12 = RTC_H12_AM;
    if (rtcClock().twelveHour()) {
        time->RTC_H12 = hour >= 12 ? RTC_H12_PM : RTC_H12_AM;
        hour %= 12;
        if (hour == 0) hour = 12;
    }
    time->RTC_Hours = out(format, hour);
    time->RTC_Minutes = out(format, c.minute);
    time->RTC_Seconds = out(format, c.second);
}

void RTC_GetDate(uint32_t format, RTC_DateTypeDef* date) {
    sim::CpuSection cpu;
    const Calendar c = g_dateFrozen ? g_frozen : rtcClock().now();
    g_dateFrozen = false;
    date->RTC_Year = out(format, c.year);
    date->RTC_Month = out(format, c.month);
    date->RTC_Date = out(format, c.day);
    date->RTC_WeekDay = static_cast<uint8_t>(c.weekday);
}

} // extern "C"
