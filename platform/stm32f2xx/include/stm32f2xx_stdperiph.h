// The STM32F2xx standard peripheral library calls that the programs and the
// board layer use (RCC, GPIO, USART, DMA, ADC, EXTI, SYSCFG, NVIC), with the
// library's names, structure fields and constant values. Only what is used
// is here.
#ifndef STM32F2XX_STDPERIPH_H
#define STM32F2XX_STDPERIPH_H

#include "stm32f2xx.h"

extern "C" {

// ---- RCC ----
#define RCC_AHB1Periph_GPIOA 0x00000001u
// Each GPIO port's clock bit follows the port order, so port n (A = 0, as STM32_GpioIndex counts
// them) is bit n: GPIOI, index 8, is 0x100.
#define RCC_AHB1Periph_GPIOB 0x00000002u
#define RCC_AHB1Periph_GPIOC 0x00000004u
#define RCC_AHB1Periph_GPIOD 0x00000008u
#define RCC_AHB1Periph_GPIOE 0x00000010u
#define RCC_AHB1Periph_GPIOF 0x00000020u
#define RCC_AHB1Periph_GPIOG 0x00000040u
#define RCC_AHB1Periph_GPIOH 0x00000080u
#define RCC_AHB1Periph_GPIOI 0x00000100u
// The AHB3, APB1 and APB2 masks below are bits of other enable registers and overlap with these:
// RCC_AHB3Periph_FSMC and RCC_AHB1Periph_GPIOA are both 0x1. A mask passed to the call of the
// wrong bus therefore switches a different peripheral.
#define RCC_AHB1Periph_DMA2 0x00400000u
#define RCC_AHB3Periph_FSMC 0x00000001u
#define RCC_APB1Periph_USART3 0x00040000u
#define RCC_APB1Periph_I2C1 0x00200000u
#define RCC_APB2Periph_ADC3 0x00000400u
#define RCC_APB2Periph_SYSCFG 0x00004000u
// Each call takes an OR of the masks of the bus in its name, with ENABLE to switch those clocks on
// and DISABLE to switch them off.
void RCC_AHB1PeriphClockCmd(uint32_t periph, FunctionalState state);
void RCC_AHB3PeriphClockCmd(uint32_t periph, FunctionalState state);
void RCC_APB1PeriphClockCmd(uint32_t periph, FunctionalState state);
void RCC_APB2PeriphClockCmd(uint32_t periph, FunctionalState state);

// ---- GPIO ----
typedef enum { GPIO_Mode_IN = 0, GPIO_Mode_OUT = 1, GPIO_Mode_AF = 2, GPIO_Mode_AN = 3 } GPIOMode_TypeDef;
typedef enum { GPIO_OType_PP = 0, GPIO_OType_OD = 1 } GPIOOType_TypeDef;
typedef enum { GPIO_Speed_2MHz = 0, GPIO_Speed_25MHz = 1, GPIO_Speed_50MHz = 2, GPIO_Speed_100MHz = 3 } GPIOSpeed_TypeDef;
typedef enum { GPIO_PuPd_NOPULL = 0, GPIO_PuPd_UP = 1, GPIO_PuPd_DOWN = 2 } GPIOPuPd_TypeDef;
typedef struct {
    // A mask of GPIO_Pin_x values, so one GPIO_Init call can set up several pins of a port alike.
    uint32_t GPIO_Pin;
    GPIOMode_TypeDef GPIO_Mode;
    GPIOSpeed_TypeDef GPIO_Speed;
    GPIOOType_TypeDef GPIO_OType;
    GPIOPuPd_TypeDef GPIO_PuPd;
} GPIO_InitTypeDef;
// GPIO_Pin_n is 1 << n. GPIO_PinAFConfig takes the pin number n rather than this mask: pin 10 is
// mask 0x0400 but source 10.
#define GPIO_Pin_0 0x0001u
#define GPIO_Pin_1 0x0002u
#define GPIO_Pin_2 0x0004u
#define GPIO_Pin_3 0x0008u
#define GPIO_Pin_4 0x0010u
#define GPIO_Pin_5 0x0020u
#define GPIO_Pin_6 0x0040u
#define GPIO_Pin_7 0x0080u
#define GPIO_Pin_8 0x0100u
#define GPIO_Pin_9 0x0200u
#define GPIO_Pin_10 0x0400u
#define GPIO_Pin_11 0x0800u
#define GPIO_Pin_12 0x1000u
#define GPIO_Pin_13 0x2000u
#define GPIO_Pin_14 0x4000u
#define GPIO_Pin_15 0x8000u
// Alternate-function numbers go into the 4-bit per-pin fields of AFR[2]: pins 0 to 7 use AFR[0]
// and pins 8 to 15 use AFR[1].
#define GPIO_AF_I2C1 0x04
#define GPIO_AF_USART3 0x07
#define GPIO_AF_FSMC 0x0C
void GPIO_Init(GPIO_TypeDef* port, const GPIO_InitTypeDef* init);
void GPIO_PinAFConfig(GPIO_TypeDef* port, uint16_t pinSource, uint8_t af);
void GPIO_SetBits(GPIO_TypeDef* port, uint16_t pins);
void GPIO_ResetBits(GPIO_TypeDef* port, uint16_t pins);
void GPIO_ToggleBits(GPIO_TypeDef* port, uint16_t pins);
// pin is a single GPIO_Pin_x mask; the result is that pin's input level, 0 or 1.
uint8_t GPIO_ReadInputDataBit(GPIO_TypeDef* port, uint16_t pin);

// ---- USART ----
typedef struct {
    // Bits per second. USART3 is clocked from APB1 (its enable bit is RCC_APB1Periph_USART3),
    // which runs at STM32_APB1_HZ, 30 MHz after SystemInit.
    uint32_t USART_BaudRate;
    uint16_t USART_WordLength;
    uint16_t USART_StopBits;
    uint16_t USART_Parity;
    uint16_t USART_Mode;
    uint16_t USART_HardwareFlowControl;
} USART_InitTypeDef;
// Most of these options are 0 because 0 is the register default. For both directions, pass
// USART_Mode_Rx | USART_Mode_Tx, which is 0x000C.
#define USART_WordLength_8b 0x0000
#define USART_StopBits_1 0x0000
#define USART_Parity_No 0x0000
#define USART_Mode_Rx 0x0004
#define USART_Mode_Tx 0x0008
#define USART_HardwareFlowControl_None 0x0000
// Masks of the USART SR bits for USART_GetFlagStatus: RXNE means a byte is waiting in DR, TXE
// means DR can take the next byte, and TC means the last byte has left the shift register.
#define USART_FLAG_RXNE 0x0020
#define USART_FLAG_TC 0x0040
#define USART_FLAG_TXE 0x0080
void USART_Init(USART_TypeDef* usart, const USART_InitTypeDef* init);
void USART_Cmd(USART_TypeDef* usart, FunctionalState state);
FlagStatus USART_GetFlagStatus(USART_TypeDef* usart, uint16_t flag);
void USART_SendData(USART_TypeDef* usart, uint16_t data);
uint16_t USART_ReceiveData(USART_TypeDef* usart);

// ---- DMA ----
typedef struct {
    uint32_t DMA_Channel;
    uint32_t DMA_PeripheralBaseAddr;
    // uintptr_t lets the host build hold a full host pointer here.
    uintptr_t DMA_Memory0BaseAddr;  // an address: uint32_t on the chip
    uint32_t DMA_DIR;
    uint32_t DMA_BufferSize;
    uint32_t DMA_PeripheralInc;
    uint32_t DMA_MemoryInc;
    uint32_t DMA_PeripheralDataSize;
    uint32_t DMA_MemoryDataSize;
    uint32_t DMA_Mode;
    uint32_t DMA_Priority;
    uint32_t DMA_FIFOMode;
    uint32_t DMA_FIFOThreshold;
    uint32_t DMA_MemoryBurst;
    uint32_t DMA_PeripheralBurst;
} DMA_InitTypeDef;
// The channel sits in bits 27 to 25 of the stream CR, so 0x04000000 is 2 << 25.
#define DMA_Channel_2 0x04000000u
#define DMA_DIR_PeripheralToMemory 0x00000000u
#define DMA_PeripheralInc_Disable 0x00000000u
#define DMA_MemoryInc_Disable 0x00000000u
// PSIZE is bits 12 to 11 and MSIZE is bits 14 to 13 of the stream CR; halfword is code 1 in each,
// giving 1 << 11 and 1 << 13.
#define DMA_PeripheralDataSize_HalfWord 0x00000800u
#define DMA_MemoryDataSize_HalfWord 0x00002000u
// In circular mode NDTR reloads at the end of each pass, so the stream keeps refilling the same
// buffer until it is disabled.
#define DMA_Mode_Circular 0x00000100u
#define DMA_Priority_High 0x00020000u
#define DMA_FIFOMode_Disable 0x00000000u
#define DMA_FIFOThreshold_HalfFull 0x00000001u
#define DMA_MemoryBurst_Single 0x00000000u
#define DMA_PeripheralBurst_Single 0x00000000u
// DMA_IT_TC is the interrupt-enable bit for DMA_ITConfig. It is not a flag code for
// DMA_ClearITPendingBit, which takes codes such as DMA_IT_TCIF0.
#define DMA_IT_TC 0x00000010u
// Interrupt flag codes: bit 29 selects the high register, the low bits are
// the flag's position in it.
#define DMA_IT_TCIF0 0x10008020u
void DMA_Init(DMA_Stream_TypeDef* stream, const DMA_InitTypeDef* init);
void DMA_ITConfig(DMA_Stream_TypeDef* stream, uint32_t it, FunctionalState state);
void DMA_Cmd(DMA_Stream_TypeDef* stream, FunctionalState state);
// With DMA_IT_TCIF0, bit 29 is clear, so the low register (LIFCR) is used; the low byte 0x20
// selects bit 5, stream 0's transfer-complete flag.
void DMA_ClearITPendingBit(DMA_Stream_TypeDef* stream, uint32_t it);

// ---- ADC ----
typedef struct {
    // Settings held in the common block (ADC CCR), which ADC1 to ADC3 share.
    uint32_t ADC_Mode;
    uint32_t ADC_Prescaler;
    uint32_t ADC_DMAAccessMode;
    uint32_t ADC_TwoSamplingDelay;
} ADC_CommonInitTypeDef;
typedef struct {
    uint32_t ADC_Resolution;
    FunctionalState ADC_ScanConvMode;
    FunctionalState ADC_ContinuousConvMode;
    uint32_t ADC_ExternalTrigConvEdge;
    uint32_t ADC_ExternalTrigConv;
    uint32_t ADC_DataAlign;
    // The length of the regular sequence. Ranks 1 to this count, set by ADC_RegularChannelConfig,
    // are converted in turn.
    uint8_t ADC_NbrOfConversion;
} ADC_InitTypeDef;
#define ADC_Mode_Independent 0x00000000u
#define ADC_Prescaler_Div2 0x00000000u
#define ADC_DMAAccessMode_Disabled 0x00000000u
#define ADC_TwoSamplingDelay_5Cycles 0x00000000u
#define ADC_Resolution_12b 0x00000000u
#define ADC_ExternalTrigConvEdge_None 0x00000000u
#define ADC_ExternalTrigConv_T1_CC1 0x00000000u
#define ADC_DataAlign_Right 0x00000000u
#define ADC_Channel_7 0x07
#define ADC_SampleTime_3Cycles 0x00
void ADC_CommonInit(const ADC_CommonInitTypeDef* init);
void ADC_Init(ADC_TypeDef* adc, const ADC_InitTypeDef* init);
// rank is the 1-based position of the channel in the regular sequence. sampleTime takes codes such
// as ADC_SampleTime_3Cycles (0).
void ADC_RegularChannelConfig(ADC_TypeDef* adc, uint8_t channel, uint8_t rank, uint8_t sampleTime);
// With circular DMA in continuous mode, this keeps DMA requests coming after the stream's last
// transfer. Without it, requests stop after the first buffer.
void ADC_DMARequestAfterLastTransferCmd(ADC_TypeDef* adc, FunctionalState state);
void ADC_DMACmd(ADC_TypeDef* adc, FunctionalState state);
void ADC_Cmd(ADC_TypeDef* adc, FunctionalState state);
void ADC_SoftwareStartConv(ADC_TypeDef* adc);

// ---- EXTI and SYSCFG ----
typedef enum { EXTI_Mode_Interrupt = 0x00, EXTI_Mode_Event = 0x04 } EXTIMode_TypeDef;
typedef enum { EXTI_Trigger_Rising = 0x08, EXTI_Trigger_Falling = 0x0C, EXTI_Trigger_Rising_Falling = 0x10 } EXTITrigger_TypeDef;
typedef struct {
    uint32_t EXTI_Line;
    EXTIMode_TypeDef EXTI_Mode;
    EXTITrigger_TypeDef EXTI_Trigger;
    FunctionalState EXTI_LineCmd;
} EXTI_InitTypeDef;
#define EXTI_Line2 0x00004u
#define EXTI_PortSourceGPIOI 0x08
#define EXTI_PinSource2 0x02
void EXTI_Init(const EXTI_InitTypeDef* init);
ITStatus EXTI_GetITStatus(uint32_t line);
void EXTI_ClearITPendingBit(uint32_t line);
// Each EXTI line takes its input from one port at a time; a later call for the same pin number
// replaces the port. SYSCFG registers hold writes only while its clock (RCC_APB2Periph_SYSCFG) is
// on.
void SYSCFG_EXTILineConfig(uint8_t portSource, uint8_t pinSource);

// ---- NVIC ----
typedef struct {
    // Takes IRQn_Type values such as USART3_IRQn (39) or DMA2_Stream0_IRQn (56).
    uint8_t NVIC_IRQChannel;
    uint8_t NVIC_IRQChannelPreemptionPriority;
    uint8_t NVIC_IRQChannelSubPriority;
    FunctionalState NVIC_IRQChannelCmd;
} NVIC_InitTypeDef;
// Values of the AIRCR PRIGROUP field in bits 10 to 8. Group n leaves n of the 4 priority bits for
// preemption and 4 - n for sub-priority, so group 4 (0x300) gives preemption 0 to 15 and no
// sub-priority.
#define NVIC_PriorityGroup_0 0x700u
#define NVIC_PriorityGroup_1 0x600u
#define NVIC_PriorityGroup_2 0x500u
#define NVIC_PriorityGroup_3 0x400u
#define NVIC_PriorityGroup_4 0x300u
void NVIC_PriorityGroupConfig(uint32_t group);
// The valid ranges of the two priorities depend on the group set by NVIC_PriorityGroupConfig, so
// that call comes first.
void NVIC_Init(const NVIC_InitTypeDef* init);

} // extern "C"

#endif
