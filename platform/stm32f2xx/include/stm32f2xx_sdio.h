// STM32F2xx SDIO host interface: register block, bits and the DMA stream it
// uses (DMA2 stream 3, channel 4), for the SD card driver's chip backend.
// Layout from the STM32F20x/21x reference manual.
//
// The simulator models the SD card at the card driver's interface, so the
// host build has no SDIO block: SDIO is defined on the chip only.
#ifndef STM32F2XX_SDIO_H
#define STM32F2XX_SDIO_H

#include "stm32f2xx.h"

struct SDIO_TypeDef {
    volatile uint32_t POWER, CLKCR, ARG, CMD;
    const volatile uint32_t RESPCMD, RESP1, RESP2, RESP3, RESP4;
    volatile uint32_t DTIMER, DLEN, DCTRL;
    const volatile uint32_t DCOUNT, STA;
    volatile uint32_t ICR, MASK;
    uint32_t reserved0[2];
    const volatile uint32_t FIFOCNT;
    uint32_t reserved1[13];
    volatile uint32_t FIFO;
};
static_assert(offsetof(SDIO_TypeDef, CMD) == 0x0C);
static_assert(offsetof(SDIO_TypeDef, RESP1) == 0x14);
static_assert(offsetof(SDIO_TypeDef, DTIMER) == 0x24);
static_assert(offsetof(SDIO_TypeDef, STA) == 0x34);
static_assert(offsetof(SDIO_TypeDef, MASK) == 0x3C);
static_assert(offsetof(SDIO_TypeDef, FIFOCNT) == 0x48);
static_assert(offsetof(SDIO_TypeDef, FIFO) == 0x80);

namespace sdio {

inline constexpr uintptr_t kBase = 0x40012C00;

// POWER
inline constexpr uint32_t kPowerOn = 0x3;
// CLKCR
inline constexpr uint32_t kClkEn = 1u << 8;
inline constexpr uint32_t kPwrSav = 1u << 9;
inline constexpr uint32_t kWidBus4 = 1u << 11;
inline constexpr uint32_t kHwfcEn = 1u << 14;
// CMD
inline constexpr uint32_t kWaitRespShort = 1u << 6;
inline constexpr uint32_t kWaitRespLong = 3u << 6;
inline constexpr uint32_t kCpsmEn = 1u << 10;
// DCTRL
inline constexpr uint32_t kDtEn = 1u << 0;
inline constexpr uint32_t kDtDirToHost = 1u << 1;
inline constexpr uint32_t kDmaEn = 1u << 3;
inline constexpr uint32_t kBlockSize512 = 9u << 4;
// STA / ICR / MASK
inline constexpr uint32_t kCCrcFail = 1u << 0;
inline constexpr uint32_t kDCrcFail = 1u << 1;
inline constexpr uint32_t kCTimeout = 1u << 2;
inline constexpr uint32_t kDTimeout = 1u << 3;
inline constexpr uint32_t kTxUnderr = 1u << 4;
inline constexpr uint32_t kRxOverr = 1u << 5;
inline constexpr uint32_t kCmdRend = 1u << 6;
inline constexpr uint32_t kCmdSent = 1u << 7;
inline constexpr uint32_t kDataEnd = 1u << 8;
inline constexpr uint32_t kStBitErr = 1u << 9;
inline constexpr uint32_t kCmdAct = 1u << 11;
inline constexpr uint32_t kStaticFlags = 0x000007FFu;  // the flags ICR clears
inline constexpr uint32_t kDataErrors = kDCrcFail | kDTimeout | kTxUnderr | kRxOverr | kStBitErr;

} // namespace sdio

#if !VELKOR_SIM
#define SDIO STM32_PERIPH(SDIO_TypeDef, 0x40012C00)
#endif

// DMA2 stream 3 serves the SDIO on channel 4.
#ifndef DMA2_Stream3
#if VELKOR_SIM
#define DMA2_Stream3 (&g_stm32Sim.dma2Stream[3])
#else
#define DMA2_Stream3 STM32_PERIPH(DMA_Stream_TypeDef, 0x40026458)
#endif
#endif

#define RCC_APB2Periph_SDIO 0x00000800u

#endif
