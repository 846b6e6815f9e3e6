// LPC17xx driver calls that only program registers: pin select, UART set-up
// and the ADC's set-up. Used by both builds (on the host the blocks are the
// simulated machine's, which its models read).
#include "lpc17xx_drivers.h"

namespace {

void setField(volatile uint32_t& reg, uint32_t shift, uint32_t width, uint32_t value) {
    const uint32_t mask = ((1u << width) - 1u) << shift;
    reg = (reg & ~mask) | ((value << shift) & mask);
}

// Peripheral clocks stay at their reset divider: core clock / 4.
uint32_t peripheralClock() { return SystemCoreClock / 4; }

constexpr uint32_t kDlab = 0x80;

} // namespace

extern "C" {

void PINSEL_ConfigPin(PINSEL_CFG_Type* cfg) {
    const uint32_t reg = cfg->Portnum * 2u + (cfg->Pinnum >= 16 ? 1u : 0u);
    const uint32_t shift = (cfg->Pinnum % 16u) * 2u;
    if (reg < 11) {
        setField(LPC_PINCON->PINSEL[reg], shift, 2, cfg->Funcnum);
        if (reg < 10) setField(LPC_PINCON->PINMODE[reg], shift, 2, cfg->Pinmode);
    }
    if (cfg->Portnum < 5) setField(LPC_PINCON->PINMODE_OD[cfg->Portnum], cfg->Pinnum, 1, cfg->OpenDrain ? 1u : 0u);
}

void UART_ConfigStructInit(UART_CFG_Type* cfg) {
    cfg->Baud_rate = 9600;
    cfg->Databits = UART_DATABIT_8;
    cfg->Parity = UART_PARITY_NONE;
    cfg->Stopbits = UART_STOPBIT_1;
}

// Baud rate = PCLK / (16 x DL x (1 + DivAddVal / MulVal)): the divisor and
// fractional pair with the smallest error.
void UART_Init(LPC_UART_TypeDef* uart, UART_CFG_Type* cfg) {
    if (uart == LPC_UART0) LPC_SC->PCONP = LPC_SC->PCONP | (1u << 3);
    if (uart == LPC_UART1) LPC_SC->PCONP = LPC_SC->PCONP | (1u << 4);
    uart->IIR_FCR = 0x07;  // FIFOs on and emptied
    const uint64_t pclk = peripheralClock();
    uint32_t bestDl = 1, bestMul = 1, bestAdd = 0;
    uint64_t bestErr = ~0ull;
    for (uint32_t mul = 1; mul <= 15; ++mul) {
        for (uint32_t add = 0; add < mul; ++add) {
            const uint64_t den = 16ull * cfg->Baud_rate * (mul + add);
            if (den == 0) continue;
            const uint64_t dl = (pclk * mul + den / 2) / den;
            if (dl == 0 || dl > 0xFFFF || (add != 0 && dl < 3)) continue;
            const uint64_t rate = pclk * mul / (16ull * dl * (mul + add));
            const uint64_t err = rate > cfg->Baud_rate ? rate - cfg->Baud_rate : cfg->Baud_rate - rate;
            if (err < bestErr) {
                bestErr = err;
                bestDl = static_cast<uint32_t>(dl);
                bestMul = mul;
                bestAdd = add;
            }
        }
    }
    uint32_t lcr = static_cast<uint32_t>(cfg->Databits) & 3u;
    if (cfg->Stopbits == UART_STOPBIT_2) lcr |= 1u << 2;
    if (cfg->Parity != UART_PARITY_NONE) lcr |= (1u << 3) | ((static_cast<uint32_t>(cfg->Parity) - 1u) << 4);
    uart->LCR = lcr | kDlab;
    uart->RBR_THR_DLL = bestDl & 0xFF;
    uart->DLM_IER = (bestDl >> 8) & 0xFF;
    uart->LCR = lcr;
    uart->FDR = (bestMul << 4) | bestAdd;
}

void UART_TxCmd(LPC_UART_TypeDef* uart, FunctionalState state) { uart->TER = state == ENABLE ? 0x80u : 0u; }

// The converter needs at most 13 MHz and 65 clocks per conversion.
void ADC_Init(LPC_ADC_TypeDef* adc, uint32_t rate) {
    LPC_SC->PCONP = LPC_SC->PCONP | (1u << 12);
    const uint32_t pclk = peripheralClock();
    uint32_t div = rate ? (pclk + rate * 65u - 1u) / (rate * 65u) : 256u;
    while (pclk / (div ? div : 1u) > 13000000u) ++div;
    if (div < 1) div = 1;
    if (div > 256) div = 256;
    adc->ADCR = ((div - 1u) << 8) | (1u << 21);  // CLKDIV, PDN
}

void ADC_IntConfig(LPC_ADC_TypeDef* adc, ADC_TYPE_INT_OPT intType, FunctionalState state) {
    setField(adc->ADINTEN, static_cast<uint32_t>(intType), 1, state == ENABLE ? 1u : 0u);
}

void ADC_ChannelCmd(LPC_ADC_TypeDef* adc, uint8_t channel, FunctionalState state) {
    setField(adc->ADCR, channel, 1, state == ENABLE ? 1u : 0u);
}

} // extern "C"
