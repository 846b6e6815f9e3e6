// STM32F2xx library calls that only program registers: clocks, pins, the
// interrupt controller, EXTI routing, the USART and ADC set-up and the DMA
// stream controls. Used by both builds: on the host the registers are the
// simulated machine's blocks, which its models read.
#include "stm32f2xx_stdperiph.h"

namespace {

// Clears a width-bit field at shift, then writes value into it; value bits above the width are
// dropped by the mask. For example, shift 4, width 2 and value 7 give the mask 0x30, and only 3
// lands in bits 4-5. The callers here pass widths from 1 to 5.
void setField(volatile uint32_t& reg, uint32_t shift, uint32_t width, uint32_t value) {
    const uint32_t mask = ((1u << width) - 1u) << shift;
    reg = (reg & ~mask) | ((value << shift) & mask);
}

// Read-modify-write: bits outside the mask keep their current value.
void setBits(volatile uint32_t& reg, uint32_t bits, bool on) {
    if (on)
        reg = reg | bits;
    else
        reg = reg & ~bits;
}

} // namespace

// Maps by pointer identity: GPIOA gives 0, up to GPIOI giving 8. Any other pointer, null included,
// gives -1.
int STM32_GpioIndex(const GPIO_TypeDef* port) {
    const GPIO_TypeDef* ports[] = {GPIOA, GPIOB, GPIOC, GPIOD, GPIOE, GPIOF, GPIOG, GPIOH, GPIOI};
    for (int i = 0; i < 9; ++i)
        if (ports[i] == port) return i;
    return -1;
}

extern "C" {

// Each periph argument is a mask of enable bits, so several peripherals can be switched in one
// call; any state other than DISABLE counts as enable.
void RCC_AHB1PeriphClockCmd(uint32_t periph, FunctionalState state) { setBits(RCC->AHB1ENR, periph, state != DISABLE); }
void RCC_AHB3PeriphClockCmd(uint32_t periph, FunctionalState state) { setBits(RCC->AHB3ENR, periph, state != DISABLE); }
void RCC_APB1PeriphClockCmd(uint32_t periph, FunctionalState state) { setBits(RCC->APB1ENR, periph, state != DISABLE); }
void RCC_APB2PeriphClockCmd(uint32_t periph, FunctionalState state) { setBits(RCC->APB2ENR, periph, state != DISABLE); }

// Each set bit of GPIO_Pin programs one pin, so 0x0201 programs pins 0 and 9 (MODER bits 0-1 and
// 18-19). Pins whose bit is clear are left as they were.
void GPIO_Init(GPIO_TypeDef* port, const GPIO_InitTypeDef* init) {
    for (uint32_t pin = 0; pin < 16; ++pin) {
        if ((init->GPIO_Pin & (1u << pin)) == 0) continue;
        setField(port->MODER, pin * 2, 2, init->GPIO_Mode);
        // Speed and output type are written only for output and alternate-function pins; input and
        // analog pins keep their previous OSPEEDR and OTYPER settings.
        if (init->GPIO_Mode == GPIO_Mode_OUT || init->GPIO_Mode == GPIO_Mode_AF) {
            setField(port->OSPEEDR, pin * 2, 2, init->GPIO_Speed);
            setField(port->OTYPER, pin, 1, init->GPIO_OType);
        }
        setField(port->PUPDR, pin * 2, 2, init->GPIO_PuPd);
    }
}

void GPIO_PinAFConfig(GPIO_TypeDef* port, uint16_t pinSource, uint8_t af) {
    // AFR[0] covers pins 0-7 and AFR[1] pins 8-15, four bits per pin: pinSource 10 lands in AFR[1]
    // bits 8-11.
    setField(port->AFR[pinSource >> 3], (pinSource & 7u) * 4, 4, af);
}

// The low half of BSRR sets pins and the high half resets them, in one write that leaves every
// other pin alone.
void GPIO_SetBits(GPIO_TypeDef* port, uint16_t pins) { port->BSRR = pins; }
void GPIO_ResetBits(GPIO_TypeDef* port, uint16_t pins) { port->BSRR = static_cast<uint32_t>(pins) << 16; }
// Unlike set and reset, toggling reads and rewrites ODR, so it is not a single write.
void GPIO_ToggleBits(GPIO_TypeDef* port, uint16_t pins) { port->ODR = port->ODR ^ pins; }
// pin is a mask: the result is 1 if any of its bits reads high.
uint8_t GPIO_ReadInputDataBit(GPIO_TypeDef* port, uint16_t pin) { return (port->IDR & pin) != 0 ? 1 : 0; }


// Four priority bits: the grouping gives 7 - PRIGROUP of them (at most 4) to
// the pre-emption level, the rest to the sub-priority.
void NVIC_PriorityGroupConfig(uint32_t group) {
    // AIRCR is assigned, not updated: only the key and the group reach it, and every other bit of
    // the written value is zero.
    SCB->AIRCR = armv7m::aircr::kVectKey | (group & armv7m::aircr::kPriGroupMask);
}

void NVIC_Init(const NVIC_InitTypeDef* init) {
    // A disabled channel keeps whatever priority it had.
    if (init->NVIC_IRQChannelCmd == DISABLE) {
        NVIC_DisableIRQ(init->NVIC_IRQChannel);
        return;
    }
    const uint32_t group = (SCB->AIRCR & armv7m::aircr::kPriGroupMask) >> armv7m::aircr::kPriGroupShift;
    // The group field decides the split. A group of 5 gives 2 pre-emption and 2 sub-priority bits;
    // groups 0-3 give 4 and 0; group 7 gives 0 and 4.
    const uint32_t preBits = group >= 7 ? 0 : (7 - group > 4 ? 4 : 7 - group);
    const uint32_t subBits = 4 - preBits;
    const uint32_t pre = init->NVIC_IRQChannelPreemptionPriority & ((1u << preBits) - 1u);
    const uint32_t sub = init->NVIC_IRQChannelSubPriority & ((1u << subBits) - 1u);
    // With 2 and 2 bits, pre-emption 3 and sub-priority 1 give (3 << 2 | 1) << 4 = 0xD0. Bits
    // beyond the counts are masked off without notice.
    NVIC_SetPriorityByte(init->NVIC_IRQChannel, static_cast<uint8_t>(((pre << subBits) | sub) << 4));
    NVIC_EnableIRQ(init->NVIC_IRQChannel);
}

void EXTI_Init(const EXTI_InitTypeDef* init) {
    const uint32_t line = init->EXTI_Line;
    // All four masks are cleared first, so a line moved from interrupt to event mode, or to
    // another edge, keeps nothing of its old set-up.
    setBits(EXTI->IMR, line, false);
    setBits(EXTI->EMR, line, false);
    setBits(EXTI->RTSR, line, false);
    setBits(EXTI->FTSR, line, false);
    if (init->EXTI_LineCmd == DISABLE) return;
    setBits(init->EXTI_Mode == EXTI_Mode_Event ? EXTI->EMR : EXTI->IMR, line, true);
    // Falling sets only FTSR and Rising only RTSR; any other trigger value sets both.
    if (init->EXTI_Trigger != EXTI_Trigger_Falling) setBits(EXTI->RTSR, line, true);
    if (init->EXTI_Trigger != EXTI_Trigger_Rising) setBits(EXTI->FTSR, line, true);
}

void SYSCFG_EXTILineConfig(uint8_t portSource, uint8_t pinSource) {
    setField(SYSCFG->EXTICR[pinSource >> 2], (pinSource & 3u) * 4, 4, portSource);
}

// USART1 and USART6 run from APB2, the others from APB1; oversampling by 16,
// so BRR is the clock divided by the baud rate.
void USART_Init(USART_TypeDef* usart, const USART_InitTypeDef* init) {
    // USART_StopBits holds its value already at bits 12-13; shifting it down lets setField write
    // back only those two bits.
    setField(usart->CR2, 12, 2, init->USART_StopBits >> 12);
    // Bit 13 (UE) is outside the mask, so re-initialising an enabled USART leaves it enabled.
    uint32_t cr1 = usart->CR1 & ~0x160Cu;  // M, PCE, PS, TE, RE
    cr1 |= init->USART_WordLength | init->USART_Parity | init->USART_Mode;
    usart->CR1 = cr1;
    setField(usart->CR3, 8, 2, init->USART_HardwareFlowControl >> 8);
    const uint32_t pclk = (usart == USART1 || usart == USART6) ? STM32_APB2_HZ : STM32_APB1_HZ;
    // Rounds to nearest: with a 30 MHz clock and 115200 baud, (30000000 + 57600) / 115200 = 260. A
    // rate of 0 leaves BRR unchanged.
    if (init->USART_BaudRate != 0) usart->BRR = (pclk + init->USART_BaudRate / 2) / init->USART_BaudRate;
}

void USART_Cmd(USART_TypeDef* usart, FunctionalState state) { setBits(usart->CR1, 1u << 13, state != DISABLE); }

FlagStatus USART_GetFlagStatus(USART_TypeDef* usart, uint16_t flag) { return (usart->SR & flag) != 0 ? SET : RESET; }

void ADC_CommonInit(const ADC_CommonInitTypeDef* init) {
    ADC->CCR = (ADC->CCR & ~0x0003CF1Fu) | init->ADC_Mode | init->ADC_Prescaler | init->ADC_DMAAccessMode |
               init->ADC_TwoSamplingDelay;
}

void ADC_Init(ADC_TypeDef* adc, const ADC_InitTypeDef* init) {
    // ADC_Resolution holds its value at bits 24-25; it is shifted down so setField writes only
    // that field.
    setField(adc->CR1, 24, 2, init->ADC_Resolution >> 24);
    setBits(adc->CR1, 1u << 8, init->ADC_ScanConvMode != DISABLE);
    uint32_t cr2 = adc->CR2 & ~0x3F000802u;  // EXTEN, EXTSEL, ALIGN, CONT
    cr2 |= init->ADC_ExternalTrigConvEdge | init->ADC_ExternalTrigConv | init->ADC_DataAlign;
    // CONT (bit 1) comes from a FunctionalState, not from a positioned constant, so it is set
    // separately.
    if (init->ADC_ContinuousConvMode != DISABLE) cr2 |= 1u << 1;
    adc->CR2 = cr2;
    // The L field stores the count minus one: one conversion stores 0, and a count of 0 wraps and
    // stores 15.
    setField(adc->SQR1, 20, 4, init->ADC_NbrOfConversion - 1u);
}

void ADC_RegularChannelConfig(ADC_TypeDef* adc, uint8_t channel, uint8_t rank, uint8_t sampleTime) {
    // SMPR2 holds channels 0-9 and SMPR1 channels 10 and up, three bits each: channel 7 uses SMPR2
    // bits 21-23.
    if (channel < 10)
        setField(adc->SMPR2, channel * 3u, 3, sampleTime);
    else
        setField(adc->SMPR1, (channel - 10u) * 3u, 3, sampleTime);
    // Ranks 1-6 go to SQR3, 7-12 to SQR2 and 13-16 to SQR1, five bits each: rank 8 uses SQR2 bits
    // 5-9. A rank above 16 changes no sequence register.
    if (rank >= 1 && rank <= 6)
        setField(adc->SQR3, (rank - 1u) * 5u, 5, channel);
    else if (rank <= 12)
        setField(adc->SQR2, (rank - 7u) * 5u, 5, channel);
    else if (rank <= 16)
        setField(adc->SQR1, (rank - 13u) * 5u, 5, channel);
}

void ADC_DMARequestAfterLastTransferCmd(ADC_TypeDef* adc, FunctionalState state) {
    // DDS: DMA requests go on after the last transfer of a sequence.
    setBits(adc->CR2, 1u << 9, state != DISABLE);
}
void ADC_DMACmd(ADC_TypeDef* adc, FunctionalState state) { setBits(adc->CR2, 1u << 8, state != DISABLE); }
void ADC_Cmd(ADC_TypeDef* adc, FunctionalState state) { setBits(adc->CR2, 1u << 0, state != DISABLE); }

void DMA_ITConfig(DMA_Stream_TypeDef* stream, uint32_t it, FunctionalState state) {
    // Only bits 1-4 of it reach CR, so other bits in the argument cannot touch the stream's
    // configuration.
    setBits(stream->CR, it & 0x1Eu, state != DISABLE);  // TCIE, HTIE, TEIE, DMEIE
}
// EN is bit 0.
void DMA_Cmd(DMA_Stream_TypeDef* stream, FunctionalState state) { setBits(stream->CR, 1u << 0, state != DISABLE); }

} // extern "C"
