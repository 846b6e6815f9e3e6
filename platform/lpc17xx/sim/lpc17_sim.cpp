// LPC17xx chip models: clock set-up, UARTs on the simulated UARTs and the ADC.
// Software-started conversions (START = now) complete at once: the channel's
// result and DONE flag, and the ADC interrupt line while an enabled DONE is
// pending. Like the chip, one start gives one conversion.
#include "lpc17_sim.h"

#include "lpc17xx_drivers.h"

#include "sim/irq.h"
#include "sim/sim.h"

Lpc17SimBlocks g_lpc17Sim;
uint32_t SystemCoreClock = 4000000;

namespace {

struct Uarts {
    sim::Uart u[4] = {sim::Uart("UART0"), sim::Uart("UART1"), sim::Uart("UART2"), sim::Uart("UART3")};
    Uarts() {
        for (int i = 0; i < 4; ++i) u[i].addMirror({&g_lpc17Sim.uart[i].LSR, UART_LSR_RDR, 0, UART_LSR_THRE | UART_LSR_TEMT, 0});
    }
};
Uarts& uarts() {
    static Uarts all;
    return all;
}
Uarts& g_uartsAtStart = uarts();

struct AnalogSource {
    lpc17sim::AnalogFn fn = nullptr;
    void* ctx = nullptr;
};
AnalogSource g_analog[8];

void atomicOr(volatile uint32_t& reg, uint32_t bits) { __atomic_fetch_or(const_cast<uint32_t*>(&reg), bits, __ATOMIC_SEQ_CST); }
void atomicAnd(volatile uint32_t& reg, uint32_t bits) { __atomic_fetch_and(const_cast<uint32_t*>(&reg), bits, __ATOMIC_SEQ_CST); }

void updateAdcLine() {
    LPC_ADC_TypeDef& adc = g_lpc17Sim.adc;
    const uint32_t done = adc.ADSTAT & 0xFFu;
    const bool global = (adc.ADINTEN & 0x100u) != 0 && done != 0;
    sim::nvic::setLevel(ADC_IRQn, global || (done & adc.ADINTEN & 0xFFu) != 0);
}

} // namespace

namespace lpc17sim {

sim::Uart* uart(const LPC_UART_TypeDef* u) {
    for (int i = 0; i < 4; ++i)
        if (u == &g_lpc17Sim.uart[i]) return &uarts().u[i];
    return nullptr;
}

void setAnalogSource(int channel, AnalogFn fn, void* ctx) {
    if (channel >= 0 && channel < 8) g_analog[channel] = {fn, ctx};
}

} // namespace lpc17sim

extern "C" {

void SystemInit(void) {
    sim::boot();
    SystemCoreClock = 100000000;
    sim::setCoreClock(SystemCoreClock);
}

void UART_SendByte(LPC_UART_TypeDef* uart, uint8_t data) {
    if (sim::Uart* u = lpc17sim::uart(uart)) u->txPush(data);
}

uint8_t UART_ReceiveByte(LPC_UART_TypeDef* uart) {
    sim::Uart* u = lpc17sim::uart(uart);
    const int b = u ? u->rxPop() : -1;
    return b < 0 ? 0 : static_cast<uint8_t>(b);
}

void ADC_StartCmd(LPC_ADC_TypeDef* adc, uint8_t startMode) {
    adc->ADCR = (adc->ADCR & ~(7u << 24)) | ((startMode & 7u) << 24);
    if (startMode != ADC_START_NOW || (adc->ADCR & (1u << 21)) == 0) return;
    for (int ch = 0; ch < 8; ++ch) {
        if ((adc->ADCR & (1u << ch)) == 0) continue;
        const AnalogSource& src = g_analog[ch];
        int v = src.fn ? src.fn(src.ctx) : 0;
        v = v < 0 ? 0 : (v > 4095 ? 4095 : v);
        const uint32_t word = (static_cast<uint32_t>(v) << 4) | (1u << 31);
        adc->ADDR[ch] = word;
        adc->ADGDR = word | (static_cast<uint32_t>(ch) << 24);
        atomicOr(adc->ADSTAT, (1u << ch) | (1u << 16));
        break;  // software start: the lowest selected channel only
    }
    adc->ADCR = adc->ADCR & ~(7u << 24);  // the start bits clear at the end of the conversion
    updateAdcLine();
}

FlagStatus ADC_ChannelGetStatus(LPC_ADC_TypeDef* adc, uint8_t channel, uint32_t statusType) {
    const uint32_t bit = statusType == ADC_DATA_DONE ? channel : channel + 8u;
    return (adc->ADSTAT >> bit) & 1u ? SET : RESET;
}

uint16_t ADC_ChannelGetData(LPC_ADC_TypeDef* adc, uint8_t channel) {
    const uint32_t word = adc->ADDR[channel & 7u];
    adc->ADDR[channel & 7u] = word & ~(1u << 31);
    atomicAnd(adc->ADSTAT, ~(1u << channel));
    if ((adc->ADSTAT & 0xFFu) == 0) atomicAnd(adc->ADSTAT, ~(1u << 16));
    updateAdcLine();
    return static_cast<uint16_t>((word >> 4) & 0xFFFu);
}

} // extern "C"
