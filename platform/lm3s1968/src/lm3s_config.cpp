// StellarisWare calls that only program or read registers: clock query,
// peripheral clocks, pin types, pad and interrupt set-up, UART set-up. Used
// by both builds (on the host the blocks are the simulated machine's).
#include "lm3s_regs.h"
#include "stellaris.h"

namespace {

void setBits(volatile uint32_t& reg, uint32_t bits, bool on) { reg = on ? (reg | bits) : (reg & ~bits); }

// SYSCTL_PERIPH_x: bits 31:28 select RCGC0/1/2 (and DC1/2/4), the low bits
// are the peripheral's bit in them.
volatile uint32_t* gateOf(unsigned long peripheral, bool present) {
    LmSysCtlRegs* sc = lmSysCtl();
    switch (peripheral >> 28) {
    case 0: return present ? &sc->DC1 : &sc->RCGC0;
    case 1: return present ? &sc->DC2 : &sc->RCGC1;
    case 2: return present ? &sc->DC4 : &sc->RCGC2;
    default: return nullptr;
    }
}

} // namespace

unsigned long lmClockOf(unsigned long rcc) {
    static const unsigned long xtal[] = {1000000, 1843200, 2000000, 2457600, 3579545, 3686400, 4000000, 4096000,
                                         4915200, 5000000, 5120000, 6000000, 6144000, 7372800, 8000000, 8192000};
    unsigned long clock;
    switch ((rcc >> 4) & 3u) {  // OSCSRC
    case 0: clock = xtal[(rcc >> 6) & 0xFu]; break;
    case 1: clock = 12000000; break;  // internal oscillator
    case 2: clock = 3000000; break;   // internal oscillator / 4
    default: clock = 30000; break;
    }
    if ((rcc & (1u << 11)) == 0) clock = 200000000;  // PLL in use (not bypassed)
    if (rcc & (1u << 22)) clock /= ((rcc >> 23) & 0xFu) + 1u;  // USESYSDIV
    return clock;
}

extern "C" {

unsigned long SysCtlClockGet(void) { return lmClockOf(lmSysCtl()->RCC); }

void SysCtlPeripheralEnable(unsigned long peripheral) {
    if (volatile uint32_t* gate = gateOf(peripheral, false)) *gate = *gate | (peripheral & 0x0FFFFFFFul);
}

tBoolean SysCtlPeripheralPresent(unsigned long peripheral) {
    volatile uint32_t* dc = gateOf(peripheral, true);
    return dc && (*dc & (peripheral & 0x0FFFFFFFul)) ? true : false;
}

void GPIOPadConfigSet(unsigned long port, unsigned char pins, unsigned long strength, unsigned long type) {
    LmGpioRegs* g = lmGpio(port);
    setBits(g->DR2R, pins, (strength & 1u) != 0);
    setBits(g->DR4R, pins, (strength & 2u) != 0);
    setBits(g->DR8R, pins, (strength & 4u) != 0);
    setBits(g->SLR, pins, (strength & 8u) != 0);
    setBits(g->ODR, pins, (type & 1u) != 0);
    setBits(g->PUR, pins, (type & 2u) != 0);
    setBits(g->PDR, pins, (type & 4u) != 0);
    setBits(g->DEN, pins, (type & 8u) != 0);
}

void GPIOPinTypeGPIOInput(unsigned long port, unsigned char pins) {
    LmGpioRegs* g = lmGpio(port);
    setBits(g->DIR, pins, false);
    setBits(g->AFSEL, pins, false);
    GPIOPadConfigSet(port, pins, GPIO_STRENGTH_2MA, GPIO_PIN_TYPE_STD);
}

void GPIOPinTypeGPIOOutput(unsigned long port, unsigned char pins) {
    LmGpioRegs* g = lmGpio(port);
    setBits(g->DIR, pins, true);
    setBits(g->AFSEL, pins, false);
    GPIOPadConfigSet(port, pins, GPIO_STRENGTH_2MA, GPIO_PIN_TYPE_STD);
}

void GPIOPinTypeUART(unsigned long port, unsigned char pins) {
    setBits(lmGpio(port)->AFSEL, pins, true);
    GPIOPadConfigSet(port, pins, GPIO_STRENGTH_2MA, GPIO_PIN_TYPE_STD);
}

void GPIOPinTypeSSI(unsigned long port, unsigned char pins) { GPIOPinTypeUART(port, pins); }

void GPIOIntTypeSet(unsigned long port, unsigned char pins, unsigned long type) {
    LmGpioRegs* g = lmGpio(port);
    setBits(g->IBE, pins, (type & 1u) != 0);
    setBits(g->IS, pins, (type & 2u) != 0);
    setBits(g->IEV, pins, (type & 4u) != 0);
}

void GPIOPinIntEnable(unsigned long port, unsigned char pins) { setBits(lmGpio(port)->IM, pins, true); }

long GPIOPinIntStatus(unsigned long port, tBoolean masked) {
    LmGpioRegs* g = lmGpio(port);
    return static_cast<long>(masked ? g->MIS : g->RIS);
}

// Baud rate divisor in 64ths: clock / (16 x baud), rounded.
void UARTConfigSetExpClk(unsigned long base, unsigned long clock, unsigned long baud, unsigned long config) {
    LmUartRegs* u = lmUart(base);
    u->CTL = u->CTL & ~1u;  // disable while changing
    const unsigned long div = baud ? ((clock * 8ul) / baud + 1ul) / 2ul : 0;
    u->IBRD = static_cast<uint32_t>(div / 64ul);
    u->FBRD = static_cast<uint32_t>(div % 64ul);
    u->LCRH = static_cast<uint32_t>(config) | 0x10u;  // FIFOs on
    u->ICR = 0x7F2u;
    u->CTL = 0x301u;  // UART, transmitter and receiver on
}

} // extern "C"
