// Real-time clock, power interface and backup-domain clock controls on the
// chip. See stm32f2xx_rtc.h.
//
// Writes to the RTC need backup-domain access (PWR_BackupAccessCmd) and a
// running RTC clock; without them the initialisation-mode handshake never
// completes and the set calls return ERROR after a bounded wait. Every wait
// is bounded by a loop count far beyond the two RTC clock periods (about
// 62 us from the LSI) that the handshakes take.
#include "stm32f2xx_rtc.h"

namespace {

constexpr uint32_t kWaitLimit = 0x40000;

// RCC
constexpr uint32_t kCsrLsiOn = 1u << 0;
constexpr uint32_t kBdcrRtcSelMask = 3u << 8;
constexpr uint32_t kBdcrRtcEn = 1u << 15;
// PWR
constexpr uint32_t kPwrCrDbp = 1u << 8;
// RTC
constexpr uint32_t kCrFmt = 1u << 6;
constexpr uint32_t kIsrAlrawf = 1u << 0;
constexpr uint32_t kIsrRsf = 1u << 5;
constexpr uint32_t kIsrInitf = 1u << 6;
constexpr uint32_t kIsrInit = 1u << 7;
constexpr uint32_t kTrPm = 1u << 22;
// The ISR status flags are cleared by writing 0; writing 1 leaves them.
constexpr uint32_t kIsrClearMask = 0x0000FF5Fu;

bool waitFlag(volatile uint32_t& reg, uint32_t mask, bool set) {
    for (uint32_t i = 0; i < kWaitLimit; ++i)
        if (((reg & mask) != 0) == set) return true;
    return false;
}

void unlock() {
    RTC->WPR = 0xCA;
    RTC->WPR = 0x53;
}
void lock() { RTC->WPR = 0xFF; }

bool enterInit() {
    if (RTC->ISR & kIsrInitf) return true;
    RTC->ISR = kIsrInit | kIsrClearMask;  // sets INIT, leaves the flags
    return waitFlag(RTC->ISR, kIsrInitf, true);
}

void leaveInit() { RTC->ISR = (RTC->ISR & ~kIsrInit) | kIsrClearMask; }

uint8_t toBcd(uint8_t v) { return static_cast<uint8_t>(((v / 10u) << 4) | (v % 10u)); }
uint8_t fromBcd(uint32_t v) { return static_cast<uint8_t>(((v >> 4) & 0xFu) * 10u + (v & 0xFu)); }

uint8_t inFormat(uint32_t format, uint8_t v) { return format == RTC_Format_BIN ? toBcd(v) : v; }
uint8_t outFormat(uint32_t format, uint32_t bcd) {
    return format == RTC_Format_BIN ? fromBcd(bcd) : static_cast<uint8_t>(bcd);
}

// Writes one calendar register in initialisation mode.
ErrorStatus writeCalendar(volatile uint32_t& reg, uint32_t value) {
    unlock();
    bool ok = enterInit();
    if (ok) {
        reg = value;
        leaveInit();
        // The shadow registers show the new value only after the next
        // synchronisation.
        RTC->ISR = (RTC->ISR & ~kIsrRsf) | (kIsrClearMask & ~kIsrRsf);
        ok = waitFlag(RTC->ISR, kIsrRsf, true);
    }
    lock();
    return ok ? SUCCESS : ERROR;
}

} // namespace

extern "C" {

void RCC_LSICmd(FunctionalState state) {
    if (state != DISABLE)
        RCC->CSR = RCC->CSR | kCsrLsiOn;
    else
        RCC->CSR = RCC->CSR & ~kCsrLsiOn;
}

FlagStatus RCC_GetFlagStatus(uint8_t flag) {
    const uint32_t bit = 1u << (flag & 0x1Fu);
    uint32_t reg = 0;
    switch (flag >> 5) {
    case 1: reg = RCC->CR; break;
    case 2: reg = RCC->BDCR; break;
    case 3: reg = RCC->CSR; break;
    default: return RESET;
    }
    return (reg & bit) != 0 ? SET : RESET;
}

void RCC_RTCCLKConfig(uint32_t source) {
    RCC->BDCR = (RCC->BDCR & ~kBdcrRtcSelMask) | (source & kBdcrRtcSelMask);
}

void RCC_RTCCLKCmd(FunctionalState state) {
    if (state != DISABLE)
        RCC->BDCR = RCC->BDCR | kBdcrRtcEn;
    else
        RCC->BDCR = RCC->BDCR & ~kBdcrRtcEn;
}

void PWR_BackupAccessCmd(FunctionalState state) {
    if (state != DISABLE)
        PWR->CR = PWR->CR | kPwrCrDbp;
    else
        PWR->CR = PWR->CR & ~kPwrCrDbp;
}

ErrorStatus RTC_Init(const RTC_InitTypeDef* init) {
    unlock();
    bool ok = enterInit();
    if (ok) {
        RTC->CR = (RTC->CR & ~kCrFmt) | (init->RTC_HourFormat & kCrFmt);
        // Two writes, synchronous part first, as the prescaler register asks.
        RTC->PRER = init->RTC_SynchPrediv & 0x1FFFu;
        RTC->PRER = (init->RTC_SynchPrediv & 0x1FFFu) | ((init->RTC_AsynchPrediv & 0x7Fu) << 16);
        leaveInit();
    }
    lock();
    return ok ? SUCCESS : ERROR;
}

ErrorStatus RTC_WaitForSynchro(void) {
    unlock();
    RTC->ISR = (RTC->ISR & ~kIsrRsf) | (kIsrClearMask & ~kIsrRsf);
    const bool ok = waitFlag(RTC->ISR, kIsrRsf, true);
    lock();
    return ok ? SUCCESS : ERROR;
}

ErrorStatus RTC_AlarmCmd(uint32_t alarm, FunctionalState state) {
    const uint32_t enable = alarm & (RTC_Alarm_A | RTC_Alarm_B);
    bool ok = true;
    unlock();
    if (state != DISABLE) {
        RTC->CR = RTC->CR | enable;
    } else {
        RTC->CR = RTC->CR & ~enable;
        // The alarm registers may be written once the write flag is up.
        const uint32_t writable = (enable & RTC_Alarm_A ? kIsrAlrawf : 0u) | (enable & RTC_Alarm_B ? 2u : 0u);
        for (uint32_t i = 0; i < kWaitLimit && (RTC->ISR & writable) != writable; ++i) {
        }
        ok = (RTC->ISR & writable) == writable;
    }
    lock();
    return ok ? SUCCESS : ERROR;
}

ErrorStatus RTC_SetTime(uint32_t format, const RTC_TimeTypeDef* time) {
    uint32_t tr = static_cast<uint32_t>(inFormat(format, time->RTC_Hours) & 0x3Fu) << 16 |
                  static_cast<uint32_t>(inFormat(format, time->RTC_Minutes) & 0x7Fu) << 8 |
                  static_cast<uint32_t>(inFormat(format, time->RTC_Seconds) & 0x7Fu);
    if ((RTC->CR & kCrFmt) && time->RTC_H12 == RTC_H12_PM) tr |= kTrPm;
    return writeCalendar(RTC->TR, tr);
}

ErrorStatus RTC_SetDate(uint32_t format, const RTC_DateTypeDef* date) {
    const uint32_t dr = static_cast<uint32_t>(inFormat(format, date->RTC_Year)) << 16 |
                        static_cast<uint32_t>(date->RTC_WeekDay & 7u) << 13 |
                        static_cast<uint32_t>(inFormat(format, date->RTC_Month) & 0x1Fu) << 8 |
                        static_cast<uint32_t>(inFormat(format, date->RTC_Date) & 0x3Fu);
    return writeCalendar(RTC->DR, dr);
}

void RTC_GetTime(uint32_t format, RTC_TimeTypeDef* time) {
    const uint32_t tr = RTC->TR;
    time->RTC_Hours = outFormat(format, (tr >> 16) & 0x3Fu);
    time->RTC_Minutes = outFormat(format, (tr >> 8) & 0x7Fu);
    time->RTC_Seconds = outFormat(format, tr & 0x7Fu);
    time->RTC_H12 = (tr & kTrPm) ? RTC_H12_PM : RTC_H12_AM;
}

void RTC_GetDate(uint32_t format, RTC_DateTypeDef* date) {
    const uint32_t dr = RTC->DR;
    date->RTC_Year = outFormat(format, (dr >> 16) & 0xFFu);
    date->RTC_WeekDay = static_cast<uint8_t>((dr >> 13) & 7u);
    date->RTC_Month = outFormat(format, (dr >> 8) & 0x1Fu);
    date->RTC_Date = outFormat(format, dr & 0x3Fu);
}

} // extern "C"
