// Host build: the STM32F2xx peripheral handles are blocks of the simulated
// machine (chip models in platform/stm32f2xx/sim).
#ifndef STM32F2XX_SIMMAP_H
#define STM32F2XX_SIMMAP_H

// Every peripheral handle below points into the single instance g_stm32Sim, so code that writes a
// peripheral's registers and the chip models that read them share the same memory.
struct Stm32SimBlocks {
    USART_TypeDef usart[6];  // USART1, USART2, USART3, UART4, UART5, USART6
    GPIO_TypeDef gpio[9];    // A to I
    // ADC_SoftwareStartConv finds the converter by pointer difference from adc[0], so ADC1 to ADC3
    // must stay elements of this array.
    ADC_TypeDef adc[3];
    ADC_Common_TypeDef adcCommon;
    DMA_TypeDef dma2;
    // The array index is the stream number: DMA_Init and dmaFromAdc locate streams by their offset
    // from dma2Stream[0].
    DMA_Stream_TypeDef dma2Stream[8];
    EXTI_TypeDef exti;
    SYSCFG_TypeDef syscfg;
    RCC_TypeDef rcc;
    FLASH_TypeDef flash;
    I2C_TypeDef i2c1;
    FSMC_Bank1_TypeDef fsmc;
    FSMC_Bank1E_TypeDef fsmcE;
};
extern Stm32SimBlocks g_stm32Sim;

// stm32sim::uart maps usart[i] to the UART model at index i, so this order must match the models'
// names.
#define USART1 (&g_stm32Sim.usart[0])
#define USART2 (&g_stm32Sim.usart[1])
#define USART3 (&g_stm32Sim.usart[2])
#define UART4 (&g_stm32Sim.usart[3])
#define UART5 (&g_stm32Sim.usart[4])
#define USART6 (&g_stm32Sim.usart[5])
#define I2C1 (&g_stm32Sim.i2c1)
#define ADC1 (&g_stm32Sim.adc[0])
#define ADC2 (&g_stm32Sim.adc[1])
#define ADC3 (&g_stm32Sim.adc[2])
#define ADC (&g_stm32Sim.adcCommon)
#define SYSCFG (&g_stm32Sim.syscfg)
#define EXTI (&g_stm32Sim.exti)
#define GPIOA (&g_stm32Sim.gpio[0])
#define GPIOB (&g_stm32Sim.gpio[1])
#define GPIOC (&g_stm32Sim.gpio[2])
#define GPIOD (&g_stm32Sim.gpio[3])
#define GPIOE (&g_stm32Sim.gpio[4])
#define GPIOF (&g_stm32Sim.gpio[5])
#define GPIOG (&g_stm32Sim.gpio[6])
#define GPIOH (&g_stm32Sim.gpio[7])
#define GPIOI (&g_stm32Sim.gpio[8])
#define RCC (&g_stm32Sim.rcc)
#define FLASH (&g_stm32Sim.flash)
#define DMA2 (&g_stm32Sim.dma2)
#define DMA2_Stream0 (&g_stm32Sim.dma2Stream[0])
#define FSMC_Bank1 (&g_stm32Sim.fsmc)
#define FSMC_Bank1E (&g_stm32Sim.fsmcE)

#endif
