// StellarisWare calls that wait on the chip or move data: clock set-up,
// delays, pin data, interrupt flags, UART data. Target build only.
#include "lm3s_regs.h"
#include "stellaris.h"

LmGpioRegs* lmGpio(unsigned long base) { return reinterpret_cast<LmGpioRegs*>(base); }
LmUartRegs* lmUart(unsigned long base) { return reinterpret_cast<LmUartRegs*>(base); }
LmSysCtlRegs* lmSysCtl() { return reinterpret_cast<LmSysCtlRegs*>(SYSCTL_BASE); }

namespace {
constexpr uint32_t kBypass = 1u << 11, kPwrDn = 1u << 13, kOen = 1u << 12, kUseSysDiv = 1u << 22;
constexpr uint32_t kPllLock = 1u << 6;
constexpr uint32_t kFrTxFull = 0x20, kFrRxEmpty = 0x10;
} // namespace

extern "C" {

void SysCtlDelay(unsigned long count) {
    asm volatile("1: subs %0, #1\n bne 1b" : "+r"(count));
}

// Runs from the oscillator while the PLL settles (bounded wait for its
// lock), then switches to the divided PLL output.
void SysCtlClockSet(unsigned long config) {
    LmSysCtlRegs* sc = lmSysCtl();
    uint32_t rcc = sc->RCC;
    rcc = (rcc | kBypass) & ~kUseSysDiv;
    sc->RCC = rcc;
    rcc = (rcc & ~0x000037F0u) | (static_cast<uint32_t>(config) & 0x000007F0u) | kBypass;  // XTAL, OSCSRC
    if (config & kBypass) rcc |= kPwrDn | kOen;
    else rcc &= ~(kPwrDn | kOen);
    sc->MISC = kPllLock;  // clear the lock flag
    sc->RCC = rcc;
    SysCtlDelay(16);
    rcc = (rcc & ~0x07C00000u) | (static_cast<uint32_t>(config) & 0x07C00000u);  // SYSDIV, USESYSDIV
    if ((config & kBypass) == 0) {
        for (uint32_t i = 0; i < 0x8000 && (sc->RIS & kPllLock) == 0; ++i) {
        }
        rcc &= ~kBypass;
    }
    sc->RCC = rcc;
    SysCtlDelay(16);
}

void GPIOPinIntClear(unsigned long port, unsigned char pins) { lmGpio(port)->ICR = pins; }
long GPIOPinRead(unsigned long port, unsigned char pins) { return static_cast<long>(lmGpio(port)->DATA[pins] & pins); }
void GPIOPinWrite(unsigned long port, unsigned char pins, unsigned char value) { lmGpio(port)->DATA[pins] = value; }

void UARTCharPut(unsigned long base, unsigned char data) {
    LmUartRegs* u = lmUart(base);
    while (u->FR & kFrTxFull) {
    }
    u->DR = data;
}

tBoolean UARTCharsAvail(unsigned long base) { return (lmUart(base)->FR & kFrRxEmpty) ? false : true; }

long UARTCharGetNonBlocking(unsigned long base) {
    LmUartRegs* u = lmUart(base);
    return (u->FR & kFrRxEmpty) ? -1 : static_cast<long>(u->DR & 0xFFu);
}

void IntEnable(unsigned long interrupt) {
    if (interrupt >= 16) NVIC_EnableIRQ(static_cast<int>(interrupt - 16));
}

} // extern "C"
