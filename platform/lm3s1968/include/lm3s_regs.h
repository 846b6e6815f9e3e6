// LM3S1968 register blocks used by the driver subset. Layouts from the
// LM3S1968 data sheet.
#ifndef LM3S_REGS_H
#define LM3S_REGS_H

#include <stddef.h>
#include <stdint.h>

struct LmGpioRegs {
    volatile uint32_t DATA[256];  // address bits 9:2 mask the pins written or read
    volatile uint32_t DIR, IS, IBE, IEV, IM, RIS, MIS, ICR, AFSEL;
    uint32_t reserved0[55];
    volatile uint32_t DR2R, DR4R, DR8R, ODR, PUR, PDR, SLR, DEN;
};
static_assert(offsetof(LmGpioRegs, DIR) == 0x400);
static_assert(offsetof(LmGpioRegs, ICR) == 0x41C);
static_assert(offsetof(LmGpioRegs, AFSEL) == 0x420);
static_assert(offsetof(LmGpioRegs, DR2R) == 0x500);
static_assert(offsetof(LmGpioRegs, PUR) == 0x510);
static_assert(offsetof(LmGpioRegs, DEN) == 0x51C);

struct LmUartRegs {
    volatile uint32_t DR, RSR;
    uint32_t reserved0[4];
    volatile uint32_t FR;
    uint32_t reserved1;
    volatile uint32_t ILPR, IBRD, FBRD, LCRH, CTL, IFLS, IM, RIS, MIS, ICR;
};
static_assert(offsetof(LmUartRegs, FR) == 0x18);
static_assert(offsetof(LmUartRegs, IBRD) == 0x24);
static_assert(offsetof(LmUartRegs, LCRH) == 0x2C);
static_assert(offsetof(LmUartRegs, CTL) == 0x30);

struct LmSsiRegs {
    volatile uint32_t CR0, CR1, DR, SR, CPSR, IM, RIS, MIS, ICR;
};
static_assert(offsetof(LmSsiRegs, CPSR) == 0x10);

struct LmSysCtlRegs {
    volatile uint32_t DID0, DID1, DC0;
    uint32_t reserved0;
    volatile uint32_t DC1, DC2, DC3, DC4;
    uint32_t reserved1[4];
    volatile uint32_t PBORCTL, LDOPCTL;
    uint32_t reserved2[2];
    volatile uint32_t SRCR0, SRCR1, SRCR2;
    uint32_t reserved3;
    volatile uint32_t RIS, IMC, MISC, RESC, RCC, PLLCFG;
    uint32_t reserved4[2];
    volatile uint32_t RCC2;
    uint32_t reserved5[35];
    volatile uint32_t RCGC0, RCGC1, RCGC2;
};
static_assert(offsetof(LmSysCtlRegs, DC4) == 0x01C);
static_assert(offsetof(LmSysCtlRegs, RIS) == 0x050);
static_assert(offsetof(LmSysCtlRegs, RCC) == 0x060);
static_assert(offsetof(LmSysCtlRegs, RCC2) == 0x070);
static_assert(offsetof(LmSysCtlRegs, RCGC0) == 0x100);
static_assert(offsetof(LmSysCtlRegs, RCGC2) == 0x108);

// The block behind a base address: the chip's, or the simulated machine's.
LmGpioRegs* lmGpio(unsigned long base);
LmUartRegs* lmUart(unsigned long base);
LmSysCtlRegs* lmSysCtl();

// System clock for an RCC value of SysCtlClockSet's form (PLL at 200 MHz).
unsigned long lmClockOf(unsigned long rcc);

#endif
