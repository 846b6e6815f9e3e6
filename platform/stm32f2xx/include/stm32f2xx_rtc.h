// STM32F2xx real-time clock, power interface and the backup-domain clock
// controls of the RCC: the standard peripheral library calls the programs use
// (clock start-up, calendar set and get), with the library's names, fields
// and values. Register layouts from the STM32F20x/21x reference manual.
//
// The calendar is kept by the RTC in BCD; the calls take and give plain
// numbers with RTC_Format_BIN and BCD bytes with RTC_Format_BCD. Values are
// stored as given (a month 0 or a day 0 is kept, as the register keeps it).
// Year 0 to 99 stands for 2000 to 2099; weekday 1 to 7.
//
// Host build: the clock is a model of the simulated machine that starts at
// the host's local time (or at VELKOR_SIM_RTC, "YYYY-MM-DD HH:MM:SS") and
// runs at the rate the program's prescalers give from its clock source.
#ifndef STM32F2XX_RTC_H
#define STM32F2XX_RTC_H

#include "stm32f2xx.h"

extern "C" {

typedef enum { ERROR = 0, SUCCESS = 1 } ErrorStatus;

struct RTC_TypeDef {
    volatile uint32_t TR, DR, CR, ISR, PRER, WUTR, CALIBR, ALRMAR, ALRMBR, WPR;
    uint32_t reserved0[2];
    volatile uint32_t TSTR, TSDR;
    uint32_t reserved1[2];
    volatile uint32_t TAFCR;
    uint32_t reserved2[3];
    volatile uint32_t BKPR[20];
};
static_assert(offsetof(RTC_TypeDef, ISR) == 0x0C);
static_assert(offsetof(RTC_TypeDef, WPR) == 0x24);
static_assert(offsetof(RTC_TypeDef, TSTR) == 0x30);
static_assert(offsetof(RTC_TypeDef, TAFCR) == 0x40);
static_assert(offsetof(RTC_TypeDef, BKPR) == 0x50);

struct PWR_TypeDef {
    volatile uint32_t CR, CSR;
};
static_assert(offsetof(PWR_TypeDef, CSR) == 0x04);

#if VELKOR_SIM
extern RTC_TypeDef g_stm32SimRtc;
extern PWR_TypeDef g_stm32SimPwr;
#define RTC (&g_stm32SimRtc)
#define PWR (&g_stm32SimPwr)
#else
#define RTC STM32_PERIPH(RTC_TypeDef, 0x40002800)
#define PWR STM32_PERIPH(PWR_TypeDef, 0x40007000)
#endif

// ---- RCC: power interface clock, LSI, RTC clock ----
#define RCC_APB1Periph_PWR 0x10000000u
// Flag codes: bits 7-5 select the register (1 CR, 2 BDCR, 3 CSR), bits 4-0
// the bit in it.
#define RCC_FLAG_HSERDY 0x31u
#define RCC_FLAG_LSERDY 0x41u
#define RCC_FLAG_LSIRDY 0x61u
#define RCC_RTCCLKSource_LSE 0x00000100u
#define RCC_RTCCLKSource_LSI 0x00000200u
void RCC_LSICmd(FunctionalState state);
FlagStatus RCC_GetFlagStatus(uint8_t flag);
void RCC_RTCCLKConfig(uint32_t source);
void RCC_RTCCLKCmd(FunctionalState state);

// ---- PWR ----
void PWR_BackupAccessCmd(FunctionalState state);

// ---- RTC ----
#define RTC_HourFormat_24 0x00000000u
#define RTC_HourFormat_12 0x00000040u
#define RTC_Format_BIN 0x00000000u
#define RTC_Format_BCD 0x00000001u
#define RTC_H12_AM 0x00u
#define RTC_H12_PM 0x40u
#define RTC_Alarm_A 0x00000100u
#define RTC_Alarm_B 0x00000200u
#define RTC_Weekday_Monday 0x01u
#define RTC_Weekday_Sunday 0x07u

typedef struct {
    uint32_t RTC_HourFormat;
    uint32_t RTC_AsynchPrediv;  // 0 to 0x7F
    uint32_t RTC_SynchPrediv;   // 0 to 0x1FFF
} RTC_InitTypeDef;

typedef struct {
    uint8_t RTC_Hours;
    uint8_t RTC_Minutes;
    uint8_t RTC_Seconds;
    uint8_t RTC_H12;  // RTC_H12_AM / RTC_H12_PM in the 12-hour format
} RTC_TimeTypeDef;

typedef struct {
    uint8_t RTC_WeekDay;
    uint8_t RTC_Month;
    uint8_t RTC_Date;
    uint8_t RTC_Year;
} RTC_DateTypeDef;

// Prescalers and hour format; the calendar keeps running from what it holds.
ErrorStatus RTC_Init(const RTC_InitTypeDef* init);
// Waits (bounded) until the calendar registers have been resynchronised.
ErrorStatus RTC_WaitForSynchro(void);
ErrorStatus RTC_AlarmCmd(uint32_t alarm, FunctionalState state);
ErrorStatus RTC_SetTime(uint32_t format, const RTC_TimeTypeDef* time);
ErrorStatus RTC_SetDate(uint32_t format, const RTC_DateTypeDef* date);
// Read the time first, then the date: reading the time freezes the date
// until it is read, so the pair is consistent.
void RTC_GetTime(uint32_t format, RTC_TimeTypeDef* time);
void RTC_GetDate(uint32_t format, RTC_DateTypeDef* date);

} // extern "C"

#endif
