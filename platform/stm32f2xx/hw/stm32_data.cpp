// STM32F2xx calls that move data or wait on the chip: the clock set-up and
// the USART, ADC, DMA and EXTI data paths. Target build only; the simulator
// has its own (sim/stm32_sim.cpp).
#include "stm32_dma_init.h"
#include "stm32f2xx_stdperiph.h"

uint32_t SystemCoreClock = 16000000;  // HSI until SystemInit has run

namespace {

// Images that run SystemInit from the reset code (before RAM is initialised)
// lose what it stored in SystemCoreClock when .data is copied: read the clock
// back from the chip once the runtime start-up is done.
__attribute__((constructor)) void coreClockAfterStartup() {
    if ((RCC->CFGR & 0xCu) == 0x8u) SystemCoreClock = 120000000;
}

constexpr uint32_t kHseOn = 1u << 16, kHseRdy = 1u << 17, kPllOn = 1u << 24, kPllRdy = 1u << 25;
constexpr uint32_t kWaitLimit = 0x20000;  // well beyond the crystal's start-up time

bool waitSet(volatile uint32_t& reg, uint32_t mask, uint32_t value) {
    for (uint32_t i = 0; i < kWaitLimit; ++i)
        if ((reg & mask) == value) return true;
    return false;
}

} // namespace

extern "C" {

// 25 MHz crystal -> PLL (M 25, N 240, P 2, Q 5): 120 MHz core and AHB, APB1
// 30 MHz, APB2 60 MHz, 48 MHz for USB and SDIO, three flash wait states. A
// crystal or PLL that does not come up leaves the chip on its 16 MHz HSI.
void SystemInit(void) {
    RCC->CR = RCC->CR | kHseOn;
    if (!waitSet(RCC->CR, kHseRdy, kHseRdy)) return;
    FLASH->ACR = (1u << 8) | (1u << 9) | (1u << 10) | 3u;  // prefetch, I- and D-cache, 3 wait states
    RCC->CFGR = (RCC->CFGR & ~0xFCF0u) | (0x5u << 10) | (0x4u << 13);  // AHB /1, APB1 /4, APB2 /2
    RCC->PLLCFGR = 25u | (240u << 6) | (0u << 16) | (1u << 22) | (5u << 24);
    RCC->CR = RCC->CR | kPllOn;
    if (!waitSet(RCC->CR, kPllRdy, kPllRdy)) return;
    RCC->CFGR = (RCC->CFGR & ~0x3u) | 0x2u;
    if (!waitSet(RCC->CFGR, 0xCu, 0x8u)) return;
    SystemCoreClock = 120000000;
}

void USART_SendData(USART_TypeDef* usart, uint16_t data) { usart->DR = data & 0x1FFu; }
uint16_t USART_ReceiveData(USART_TypeDef* usart) { return static_cast<uint16_t>(usart->DR & 0x1FFu); }

void ADC_SoftwareStartConv(ADC_TypeDef* adc) { adc->CR2 = adc->CR2 | (1u << 30); }

void DMA_Init(DMA_Stream_TypeDef* stream, const DMA_InitTypeDef* init) {
    stm32DmaProgram(stream, init);
    stream->M0AR = static_cast<uint32_t>(init->DMA_Memory0BaseAddr);
}

void DMA_ClearITPendingBit(DMA_Stream_TypeDef* stream, uint32_t it) {
    // Streams 0-3 of a controller report in LISR/LIFCR, 4-7 in HISR/HIFCR.
    const uintptr_t s = reinterpret_cast<uintptr_t>(stream);
    DMA_TypeDef* dma = reinterpret_cast<DMA_TypeDef*>(s & ~0x3FFu);
    if (it & 0x20000000u)
        dma->HIFCR = it & 0x0F7D0F7Du;
    else
        dma->LIFCR = it & 0x0F7D0F7Du;
}

ITStatus EXTI_GetITStatus(uint32_t line) { return (EXTI->PR & line) != 0 && (EXTI->IMR & line) != 0 ? SET : RESET; }
void EXTI_ClearITPendingBit(uint32_t line) { EXTI->PR = line; }  // write 1 to clear

} // extern "C"
