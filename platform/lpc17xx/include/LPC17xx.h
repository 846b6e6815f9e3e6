// LPC17xx device header: the register blocks that the driver subset uses,
// their addresses, interrupt numbers and the clock set-up. Layouts from the
// LPC17xx user manual (UM10360).
//
// Handles (LPC_UART0, LPC_ADC, ...) point at the chip's blocks, or at blocks
// of the simulated machine in the host build (VELKOR_SIM).
#ifndef LPC17XX_H
#define LPC17XX_H

#include <stddef.h>
#include <stdint.h>

#include "cmsis_core.h"

extern "C" {

// The reserved arrays pad each register to its offset in the manual; the static_asserts below fail
// the build if a padding count is wrong.
struct LPC_SC_TypeDef {
    volatile uint32_t FLASHCFG;
    uint32_t reserved0[31];
    volatile uint32_t PLL0CON, PLL0CFG, PLL0STAT, PLL0FEED;
    uint32_t reserved1[4];
    volatile uint32_t PLL1CON, PLL1CFG, PLL1STAT, PLL1FEED;
    uint32_t reserved2[4];
    volatile uint32_t PCON, PCONP;
    uint32_t reserved3[15];
    volatile uint32_t CCLKCFG, USBCLKCFG, CLKSRCSEL;
    uint32_t reserved4[36];
    volatile uint32_t SCS;
    uint32_t reserved5;
    volatile uint32_t PCLKSEL0, PCLKSEL1;
};
// FLASHCFG takes one word and reserved0 takes 31 more, so PLL0CON lands at 4 + 31 × 4 = 0x80.
static_assert(offsetof(LPC_SC_TypeDef, PLL0CON) == 0x080);
static_assert(offsetof(LPC_SC_TypeDef, PLL0FEED) == 0x08C);
static_assert(offsetof(LPC_SC_TypeDef, PCONP) == 0x0C4);
static_assert(offsetof(LPC_SC_TypeDef, CCLKCFG) == 0x104);
static_assert(offsetof(LPC_SC_TypeDef, CLKSRCSEL) == 0x10C);
static_assert(offsetof(LPC_SC_TypeDef, SCS) == 0x1A0);
static_assert(offsetof(LPC_SC_TypeDef, PCLKSEL0) == 0x1A8);

// PINSEL_ConfigPin picks register port × 2, plus 1 for pins 16 to 31; 11 PINSEL words and 5
// reserved words put PINMODE at 0x2C + 0x14 = 0x40.
struct LPC_PINCON_TypeDef {
    volatile uint32_t PINSEL[11];
    uint32_t reserved0[5];
    volatile uint32_t PINMODE[10];
    volatile uint32_t PINMODE_OD[5];
};
static_assert(offsetof(LPC_PINCON_TypeDef, PINMODE) == 0x40);
static_assert(offsetof(LPC_PINCON_TypeDef, PINMODE_OD) == 0x68);

// UART0/2/3 and UART1 share this layout; MCR and MSR exist on UART1 only.
struct LPC_UART_TypeDef {
    volatile uint32_t RBR_THR_DLL;  // RBR (read), THR (write), DLL (DLAB = 1)
    // UART_Init writes the divisor's high byte here while DLAB is set in LCR, and clears DLAB
    // afterwards.
    volatile uint32_t DLM_IER;
    volatile uint32_t IIR_FCR;
    volatile uint32_t LCR, MCR, LSR, MSR, SCR, ACR, ICR, FDR;
    // This padding word after FDR (0x28) places TER at 0x30.
    uint32_t reserved;
    volatile uint32_t TER;
};
static_assert(offsetof(LPC_UART_TypeDef, LCR) == 0x0C);
static_assert(offsetof(LPC_UART_TypeDef, LSR) == 0x14);
static_assert(offsetof(LPC_UART_TypeDef, FDR) == 0x28);
static_assert(offsetof(LPC_UART_TypeDef, TER) == 0x30);

struct LPC_ADC_TypeDef {
    volatile uint32_t ADCR, ADGDR;
    uint32_t reserved;
    // ADDR holds one result word per channel, from 0x10 to 0x2C; the sim and chip drivers take the
    // 12-bit result from bits 4 to 15.
    volatile uint32_t ADINTEN, ADDR[8], ADSTAT, ADTRM;
};
static_assert(offsetof(LPC_ADC_TypeDef, ADINTEN) == 0x0C);
static_assert(offsetof(LPC_ADC_TypeDef, ADDR) == 0x10);
static_assert(offsetof(LPC_ADC_TypeDef, ADSTAT) == 0x30);

struct LPC_SSP_TypeDef {
    volatile uint32_t CR0, CR1, DR, SR, CPSR, IMSC, RIS, MIS, ICR, DMACR;
};
static_assert(offsetof(LPC_SSP_TypeDef, CPSR) == 0x10);

// The panel driver writes only the bits it wants to FIOSET and FIOCLR, so it needs no
// read-modify-write of FIOPIN.
struct LPC_GPIO_TypeDef {
    volatile uint32_t FIODIR;
    uint32_t reserved[3];
    volatile uint32_t FIOMASK, FIOPIN, FIOSET, FIOCLR;
};
static_assert(offsetof(LPC_GPIO_TypeDef, FIOPIN) == 0x14);
static_assert(offsetof(LPC_GPIO_TypeDef, FIOCLR) == 0x1C);

enum IRQn_Type {
    UART0_IRQn = 5,
    UART1_IRQn = 6,
    ADC_IRQn = 22,
};

// Core clock after SystemInit: 100 MHz (12 MHz main oscillator, PLL0 at
// 300 MHz, CPU divider 3); peripheral clocks at their reset divider 4.
extern uint32_t SystemCoreClock;
void SystemInit(void);

} // extern "C"

#if VELKOR_SIM
// In the host build, every handle points into this one global of plain memory, so the drivers and
// the simulated models read and write the same fields; array indexes follow the chip's numbering.
struct Lpc17SimBlocks {
    LPC_SC_TypeDef sc;
    LPC_PINCON_TypeDef pincon;
    LPC_UART_TypeDef uart[4];
    LPC_ADC_TypeDef adc;
    LPC_SSP_TypeDef ssp[2];
    LPC_GPIO_TypeDef gpio[5];
};
extern Lpc17SimBlocks g_lpc17Sim;
#define LPC_SC (&g_lpc17Sim.sc)
#define LPC_PINCON (&g_lpc17Sim.pincon)
#define LPC_UART0 (&g_lpc17Sim.uart[0])
#define LPC_UART1 (&g_lpc17Sim.uart[1])
#define LPC_UART2 (&g_lpc17Sim.uart[2])
#define LPC_UART3 (&g_lpc17Sim.uart[3])
#define LPC_ADC (&g_lpc17Sim.adc)
#define LPC_SSP0 (&g_lpc17Sim.ssp[0])
#define LPC_SSP1 (&g_lpc17Sim.ssp[1])
#define LPC_GPIO0 (&g_lpc17Sim.gpio[0])
#define LPC_GPIO1 (&g_lpc17Sim.gpio[1])
#define LPC_GPIO2 (&g_lpc17Sim.gpio[2])
#define LPC_GPIO3 (&g_lpc17Sim.gpio[3])
#define LPC_GPIO4 (&g_lpc17Sim.gpio[4])
#else
// On the target, each handle is a fixed bus address; the GPIO ports are 0x20 apart.
#define LPC17_PERIPH(type, addr) (reinterpret_cast<type*>(addr))
#define LPC_SC LPC17_PERIPH(LPC_SC_TypeDef, 0x400FC000)
#define LPC_PINCON LPC17_PERIPH(LPC_PINCON_TypeDef, 0x4002C000)
#define LPC_UART0 LPC17_PERIPH(LPC_UART_TypeDef, 0x4000C000)
#define LPC_UART1 LPC17_PERIPH(LPC_UART_TypeDef, 0x40010000)
#define LPC_UART2 LPC17_PERIPH(LPC_UART_TypeDef, 0x40098000)
#define LPC_UART3 LPC17_PERIPH(LPC_UART_TypeDef, 0x4009C000)
#define LPC_ADC LPC17_PERIPH(LPC_ADC_TypeDef, 0x40034000)
#define LPC_SSP0 LPC17_PERIPH(LPC_SSP_TypeDef, 0x40088000)
#define LPC_SSP1 LPC17_PERIPH(LPC_SSP_TypeDef, 0x40030000)
#define LPC_GPIO0 LPC17_PERIPH(LPC_GPIO_TypeDef, 0x2009C000)
#define LPC_GPIO1 LPC17_PERIPH(LPC_GPIO_TypeDef, 0x2009C020)
#define LPC_GPIO2 LPC17_PERIPH(LPC_GPIO_TypeDef, 0x2009C040)
#define LPC_GPIO3 LPC17_PERIPH(LPC_GPIO_TypeDef, 0x2009C060)
#define LPC_GPIO4 LPC17_PERIPH(LPC_GPIO_TypeDef, 0x2009C080)
#endif

#endif
