// LPC17xx calls that move data or wait on the chip: the clock set-up, UART
// data, ADC start and results. Target build only (the simulator has
// sim/lpc17_sim.cpp).
#include "lpc17xx_drivers.h"

uint32_t SystemCoreClock = 4000000;  // the internal RC oscillator until SystemInit has run

namespace {

constexpr uint32_t kWaitLimit = 0x40000;

void feed() {
    LPC_SC->PLL0FEED = 0xAA;
    LPC_SC->PLL0FEED = 0x55;
}

bool waitSet(volatile uint32_t& reg, uint32_t mask) {
    for (uint32_t i = 0; i < kWaitLimit; ++i)
        if ((reg & mask) == mask) return true;
    return false;
}

} // namespace

extern "C" {

// 12 MHz main oscillator -> PLL0 (M 25, N 2): 300 MHz -> CPU divider 3:
// 100 MHz; flash accesses of 5 clocks. An oscillator or PLL that does not
// start leaves the chip on its 4 MHz RC oscillator.
void SystemInit(void) {
    LPC_SC->SCS = 1u << 5;  // main oscillator on, 1-20 MHz range
    if (!waitSet(LPC_SC->SCS, 1u << 6)) return;
    if (LPC_SC->PLL0STAT & (1u << 25)) {  // connected: disconnect first
        LPC_SC->PLL0CON = 1;
        feed();
    }
    LPC_SC->PLL0CON = 0;
    feed();
    LPC_SC->CLKSRCSEL = 1;
    LPC_SC->PLL0CFG = (25u - 1u) | ((2u - 1u) << 16);
    feed();
    LPC_SC->PLL0CON = 1;
    feed();
    LPC_SC->CCLKCFG = 3u - 1u;
    if (!waitSet(LPC_SC->PLL0STAT, 1u << 26)) return;
    LPC_SC->FLASHCFG = (LPC_SC->FLASHCFG & 0xFFFu) | (4u << 12);
    LPC_SC->PLL0CON = 3;
    feed();
    if (!waitSet(LPC_SC->PLL0STAT, (1u << 24) | (1u << 25))) return;
    SystemCoreClock = 100000000;
}

void UART_SendByte(LPC_UART_TypeDef* uart, uint8_t data) { uart->RBR_THR_DLL = data; }
uint8_t UART_ReceiveByte(LPC_UART_TypeDef* uart) { return static_cast<uint8_t>(uart->RBR_THR_DLL & 0xFFu); }

void ADC_StartCmd(LPC_ADC_TypeDef* adc, uint8_t startMode) {
    adc->ADCR = (adc->ADCR & ~(7u << 24)) | ((startMode & 7u) << 24);
}

// ADSTAT mirrors the DONE flags without clearing them; reading the channel's
// data register clears its DONE flag and interrupt.
FlagStatus ADC_ChannelGetStatus(LPC_ADC_TypeDef* adc, uint8_t channel, uint32_t statusType) {
    const uint32_t bit = statusType == ADC_DATA_DONE ? channel : channel + 8u;
    return (adc->ADSTAT >> bit) & 1u ? SET : RESET;
}

uint16_t ADC_ChannelGetData(LPC_ADC_TypeDef* adc, uint8_t channel) {
    return static_cast<uint16_t>((adc->ADDR[channel & 7u] >> 4) & 0xFFFu);
}

} // extern "C"
