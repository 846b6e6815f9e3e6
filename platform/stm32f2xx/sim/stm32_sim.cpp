// STM32F2xx chip models: clock set-up, USARTs on the simulated UARTs, the ADC
// with its DMA stream, and EXTI. The register blocks are g_stm32Sim; set-up
// calls are the chip's own (hw/stm32_config.cpp) and the models read what
// they wrote.
#include "stm32_sim.h"

#include "stm32_dma_init.h"
#include "stm32f2xx_stdperiph.h"

#include "sim/irq.h"
#include "sim/sim.h"

#include <atomic>

Stm32SimBlocks g_stm32Sim;
uint32_t SystemCoreClock = 16000000;

namespace {

constexpr uint32_t kRxne = USART_FLAG_RXNE, kTxe = USART_FLAG_TXE | USART_FLAG_TC;

struct Uarts {
    sim::Uart u[6] = {sim::Uart("USART1"), sim::Uart("USART2"), sim::Uart("USART3"),
                      sim::Uart("UART4"),  sim::Uart("UART5"),  sim::Uart("USART6")};
    Uarts() {
        for (int i = 0; i < 6; ++i) u[i].addMirror({&g_stm32Sim.usart[i].SR, kRxne, 0, kTxe, 0});
    }
};
Uarts& uarts() {
    static Uarts all;
    return all;
}
// Built before main, so that the control channel lists them from the start.
Uarts& g_uartsAtStart = uarts();

struct AnalogSource {
    stm32sim::AnalogFn fn = nullptr;
    void* ctx = nullptr;
};
AnalogSource g_analog[3][19];

uintptr_t g_dmaMemory[8];  // memory address of each DMA2 stream (wider than M0AR on the host)

std::atomic<uint32_t> g_extiLevel{0xFFFFFFFFu};

int extiIrq(int line) {
    if (line <= 4) return 6 + line;
    if (line <= 9) return 23;
    return 40;
}

void atomicOr(volatile uint32_t& reg, uint32_t bits) { __atomic_fetch_or(const_cast<uint32_t*>(&reg), bits, __ATOMIC_SEQ_CST); }
void atomicAnd(volatile uint32_t& reg, uint32_t bits) { __atomic_fetch_and(const_cast<uint32_t*>(&reg), bits, __ATOMIC_SEQ_CST); }

// ADC3 requests DMA2 stream 0 or 1 on channel 2.
void dmaFromAdc(int adcIndex, uint16_t value) {
    if (adcIndex != 2) return;
    for (int s = 0; s <= 1; ++s) {
        DMA_Stream_TypeDef& st = g_stm32Sim.dma2Stream[s];
        if ((st.CR & 1u) == 0 || ((st.CR >> 25) & 7u) != 2 || g_dmaMemory[s] == 0) continue;
        *reinterpret_cast<volatile uint16_t*>(g_dmaMemory[s]) = value;  // half-word, no increment
        const uint32_t tcif = s == 0 ? 1u << 5 : 1u << 11;
        atomicOr(g_stm32Sim.dma2.LISR, tcif);
        if (st.CR & DMA_IT_TC) sim::nvic::pulse(DMA2_Stream0_IRQn + s);
        return;
    }
}

} // namespace

namespace stm32sim {

sim::Uart* uart(const USART_TypeDef* usart) {
    for (int i = 0; i < 6; ++i)
        if (usart == &g_stm32Sim.usart[i]) return &uarts().u[i];
    return nullptr;
}

void extiInput(int line, bool level) {
    if (line < 0 || line > 22) return;
    const uint32_t bit = 1u << line;
    const uint32_t old = level ? g_extiLevel.fetch_or(bit) : g_extiLevel.fetch_and(~bit);
    const bool was = (old & bit) != 0;
    if (was == level) return;
    const bool edge = level ? (g_stm32Sim.exti.RTSR & bit) != 0 : (g_stm32Sim.exti.FTSR & bit) != 0;
    if (!edge) return;
    atomicOr(g_stm32Sim.exti.PR, bit);
    if (g_stm32Sim.exti.IMR & bit) sim::nvic::pulse(extiIrq(line));
}

void setAnalogSource(int adcIndex, int channel, AnalogFn fn, void* ctx) {
    if (adcIndex >= 0 && adcIndex < 3 && channel >= 0 && channel < 19) g_analog[adcIndex][channel] = {fn, ctx};
}

} // namespace stm32sim

extern "C" {

void SystemInit(void) {
    sim::boot();
    SystemCoreClock = 120000000;
    sim::setCoreClock(SystemCoreClock);
}

void USART_SendData(USART_TypeDef* usart, uint16_t data) {
    if (sim::Uart* u = stm32sim::uart(usart)) u->txPush(static_cast<uint8_t>(data));
}

uint16_t USART_ReceiveData(USART_TypeDef* usart) {
    sim::Uart* u = stm32sim::uart(usart);
    const int b = u ? u->rxPop() : -1;
    return b < 0 ? 0 : static_cast<uint16_t>(b);
}

// One conversion of the first regular channel, at once: DR, EOC, and the DMA
// request when the converter has DMA on.
void ADC_SoftwareStartConv(ADC_TypeDef* adc) {
    const int index = static_cast<int>(adc - &g_stm32Sim.adc[0]);
    if (index < 0 || index > 2 || (adc->CR2 & 1u) == 0) return;
    const int channel = static_cast<int>(adc->SQR3 & 0x1Fu);
    const AnalogSource& src = g_analog[index][channel < 19 ? channel : 0];
    int v = src.fn ? src.fn(src.ctx) : 0;
    v = v < 0 ? 0 : (v > 4095 ? 4095 : v);
    adc->DR = static_cast<uint32_t>(v);
    atomicOr(adc->SR, 1u << 1);  // EOC
    if (adc->CR2 & (1u << 8)) dmaFromAdc(index, static_cast<uint16_t>(v));
}

void DMA_Init(DMA_Stream_TypeDef* stream, const DMA_InitTypeDef* init) {
    stm32DmaProgram(stream, init);
    stream->M0AR = static_cast<uint32_t>(init->DMA_Memory0BaseAddr);
    const long s = stream - &g_stm32Sim.dma2Stream[0];
    if (s >= 0 && s < 8) g_dmaMemory[s] = init->DMA_Memory0BaseAddr;
}

void DMA_ClearITPendingBit(DMA_Stream_TypeDef*, uint32_t it) {
    if (it & 0x20000000u)
        atomicAnd(g_stm32Sim.dma2.HISR, ~(it & 0x0F7D0F7Du));
    else
        atomicAnd(g_stm32Sim.dma2.LISR, ~(it & 0x0F7D0F7Du));
}

ITStatus EXTI_GetITStatus(uint32_t line) {
    return (g_stm32Sim.exti.PR & line) != 0 && (g_stm32Sim.exti.IMR & line) != 0 ? SET : RESET;
}

void EXTI_ClearITPendingBit(uint32_t line) { atomicAnd(g_stm32Sim.exti.PR, ~line); }

} // extern "C"
