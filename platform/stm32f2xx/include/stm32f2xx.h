// STM32F2xx device header: the register blocks of the peripherals that the
// programs and the board layers use, their addresses, interrupt numbers and
// the clock set-up. Layouts from the STM32F20x/21x reference manual (RM0033).
//
// Peripheral handles (USART3, GPIOA, DMA2_Stream0, ...) are pointers to the
// register blocks: at their addresses on the chip, blocks of the simulated
// machine in the host build (VELKOR_SIM).
#ifndef STM32F2XX_H
#define STM32F2XX_H

#include <stddef.h>
#include <stdint.h>

#include "cmsis_core.h"

extern "C" {

typedef enum { RESET = 0, SET = 1 } FlagStatus, ITStatus;
typedef enum { DISABLE = 0, ENABLE = 1 } FunctionalState;

struct RCC_TypeDef {
    volatile uint32_t CR, PLLCFGR, CFGR, CIR, AHB1RSTR, AHB2RSTR, AHB3RSTR;
    uint32_t reserved0;
    volatile uint32_t APB1RSTR, APB2RSTR;
    uint32_t reserved1[2];
    volatile uint32_t AHB1ENR, AHB2ENR, AHB3ENR;
    uint32_t reserved2;
    volatile uint32_t APB1ENR, APB2ENR;
    uint32_t reserved3[10];
    volatile uint32_t BDCR, CSR;
};
static_assert(offsetof(RCC_TypeDef, PLLCFGR) == 0x04);
static_assert(offsetof(RCC_TypeDef, APB1RSTR) == 0x20);
static_assert(offsetof(RCC_TypeDef, AHB1ENR) == 0x30);
static_assert(offsetof(RCC_TypeDef, AHB3ENR) == 0x38);
static_assert(offsetof(RCC_TypeDef, APB1ENR) == 0x40);
static_assert(offsetof(RCC_TypeDef, APB2ENR) == 0x44);
static_assert(offsetof(RCC_TypeDef, BDCR) == 0x70);

struct FLASH_TypeDef {
    volatile uint32_t ACR, KEYR, OPTKEYR, SR, CR, OPTCR;
};
static_assert(offsetof(FLASH_TypeDef, OPTCR) == 0x14);

struct GPIO_TypeDef {
    volatile uint32_t MODER, OTYPER, OSPEEDR, PUPDR, IDR, ODR, BSRR, LCKR, AFR[2];
};
static_assert(offsetof(GPIO_TypeDef, IDR) == 0x10);
static_assert(offsetof(GPIO_TypeDef, BSRR) == 0x18);
static_assert(offsetof(GPIO_TypeDef, AFR) == 0x20);

struct USART_TypeDef {
    volatile uint32_t SR, DR, BRR, CR1, CR2, CR3, GTPR;
};
static_assert(offsetof(USART_TypeDef, BRR) == 0x08);
static_assert(offsetof(USART_TypeDef, CR1) == 0x0C);
static_assert(offsetof(USART_TypeDef, GTPR) == 0x18);

struct DMA_Stream_TypeDef {
    volatile uint32_t CR, NDTR, PAR, M0AR, M1AR, FCR;
};
static_assert(sizeof(DMA_Stream_TypeDef) == 0x18);

struct DMA_TypeDef {
    volatile uint32_t LISR, HISR, LIFCR, HIFCR;
};
static_assert(offsetof(DMA_TypeDef, HIFCR) == 0x0C);

struct ADC_TypeDef {
    volatile uint32_t SR, CR1, CR2, SMPR1, SMPR2, JOFR[4], HTR, LTR, SQR1, SQR2, SQR3, JSQR, JDR[4], DR;
};
static_assert(offsetof(ADC_TypeDef, SMPR2) == 0x10);
static_assert(offsetof(ADC_TypeDef, SQR1) == 0x2C);
static_assert(offsetof(ADC_TypeDef, SQR3) == 0x34);
static_assert(offsetof(ADC_TypeDef, DR) == 0x4C);

struct ADC_Common_TypeDef {
    volatile uint32_t CSR, CCR, CDR;
};
static_assert(offsetof(ADC_Common_TypeDef, CCR) == 0x04);

struct EXTI_TypeDef {
    volatile uint32_t IMR, EMR, RTSR, FTSR, SWIER, PR;
};
static_assert(offsetof(EXTI_TypeDef, PR) == 0x14);

struct SYSCFG_TypeDef {
    volatile uint32_t MEMRMP, PMC, EXTICR[4];
    uint32_t reserved[2];
    volatile uint32_t CMPCR;
};
static_assert(offsetof(SYSCFG_TypeDef, EXTICR) == 0x08);
static_assert(offsetof(SYSCFG_TypeDef, CMPCR) == 0x20);

struct I2C_TypeDef {
    volatile uint32_t CR1, CR2, OAR1, OAR2, DR, SR1, SR2, CCR, TRISE;
};
static_assert(offsetof(I2C_TypeDef, SR1) == 0x14);
static_assert(offsetof(I2C_TypeDef, TRISE) == 0x20);

struct FSMC_Bank1_TypeDef {
    volatile uint32_t BTCR[8];  // BCR1, BTR1, BCR2, BTR2, ...
};
struct FSMC_Bank1E_TypeDef {
    volatile uint32_t BWTR[7];
};

// Interrupt numbers (device interrupt n is G_OSisrTbl slot n + 1).
enum IRQn_Type {
    EXTI2_IRQn = 8,
    I2C1_EV_IRQn = 31,
    USART3_IRQn = 39,
    SDIO_IRQn = 49,
    DMA2_Stream0_IRQn = 56,
    DMA2_Stream3_IRQn = 59,
};

// Core clock after SystemInit: 120 MHz from the 25 MHz crystal (HSE) through
// the PLL; AHB 120 MHz, APB1 30 MHz, APB2 60 MHz.
extern uint32_t SystemCoreClock;
void SystemInit(void);

} // extern "C"

#define STM32_APB1_HZ (SystemCoreClock / 4)
#define STM32_APB2_HZ (SystemCoreClock / 2)

#if VELKOR_SIM
#include "stm32f2xx_simmap.h"
#else
#define STM32_PERIPH(type, addr) (reinterpret_cast<type*>(addr))
#define USART1 STM32_PERIPH(USART_TypeDef, 0x40011000)
#define USART2 STM32_PERIPH(USART_TypeDef, 0x40004400)
#define USART3 STM32_PERIPH(USART_TypeDef, 0x40004800)
#define UART4 STM32_PERIPH(USART_TypeDef, 0x40004C00)
#define UART5 STM32_PERIPH(USART_TypeDef, 0x40005000)
#define USART6 STM32_PERIPH(USART_TypeDef, 0x40011400)
#define I2C1 STM32_PERIPH(I2C_TypeDef, 0x40005400)
#define ADC1 STM32_PERIPH(ADC_TypeDef, 0x40012000)
#define ADC2 STM32_PERIPH(ADC_TypeDef, 0x40012100)
#define ADC3 STM32_PERIPH(ADC_TypeDef, 0x40012200)
#define ADC STM32_PERIPH(ADC_Common_TypeDef, 0x40012300)
#define SYSCFG STM32_PERIPH(SYSCFG_TypeDef, 0x40013800)
#define EXTI STM32_PERIPH(EXTI_TypeDef, 0x40013C00)
#define GPIOA STM32_PERIPH(GPIO_TypeDef, 0x40020000)
#define GPIOB STM32_PERIPH(GPIO_TypeDef, 0x40020400)
#define GPIOC STM32_PERIPH(GPIO_TypeDef, 0x40020800)
#define GPIOD STM32_PERIPH(GPIO_TypeDef, 0x40020C00)
#define GPIOE STM32_PERIPH(GPIO_TypeDef, 0x40021000)
#define GPIOF STM32_PERIPH(GPIO_TypeDef, 0x40021400)
#define GPIOG STM32_PERIPH(GPIO_TypeDef, 0x40021800)
#define GPIOH STM32_PERIPH(GPIO_TypeDef, 0x40021C00)
#define GPIOI STM32_PERIPH(GPIO_TypeDef, 0x40022000)
#define RCC STM32_PERIPH(RCC_TypeDef, 0x40023800)
#define FLASH STM32_PERIPH(FLASH_TypeDef, 0x40023C00)
#define DMA2 STM32_PERIPH(DMA_TypeDef, 0x40026400)
#define DMA2_Stream0 STM32_PERIPH(DMA_Stream_TypeDef, 0x40026410)
#define FSMC_Bank1 STM32_PERIPH(FSMC_Bank1_TypeDef, 0xA0000000)
#define FSMC_Bank1E STM32_PERIPH(FSMC_Bank1E_TypeDef, 0xA0000104)
#endif

// Index of a GPIO port block (A = 0); the blocks are 0x400 apart on the chip.
int STM32_GpioIndex(const GPIO_TypeDef* port);

#endif
