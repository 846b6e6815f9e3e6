// LM3S1968 chip models: clock set-up, UARTs on the simulated UARTs, GPIO
// pins with edge interrupts (port n raises device interrupt n, port E is 4,
// ports F to H are 30 to 32 except G = 31).
#include "lm3s_sim.h"

#include "lm3s_regs.h"
#include "stellaris.h"

#include "sim/irq.h"
#include "sim/sim.h"

#include <atomic>

namespace {

// Register blocks that lmGpio, lmUart and lmSysCtl return, so the shared set-up calls write the
// fields the models read; gpio is indexed A to H.
struct Blocks {
    LmGpioRegs gpio[8];
    LmUartRegs uart[2];
    LmSysCtlRegs sysctl;
    // These are what SysCtlPeripheralPresent and SysCtlClockGet see before any set-up; the reset
    // RCC reads as the 12 MHz internal oscillator, undivided.
    Blocks() {
        sysctl.DC2 = 0x00000013u;  // UART0, UART1, SSI0 present
        sysctl.DC4 = 0x000000FFu;  // GPIO ports A to H present
        sysctl.RCC = 0x078E3AD1u;  // reset value: internal oscillator, PLL bypassed
        for (auto& g : gpio)
            for (auto& d : g.DATA) d = 0xFFu;  // inputs idle high
    }
};
// Defined before Uarts, so its blocks exist when the mirrors take FR's address.
Blocks g_blocks;

struct Uarts {
    sim::Uart u[2] = {sim::Uart("UART0"), sim::Uart("UART1")};
    Uarts() {
        // Ties each block's FR to its simulated UART; 0x10 and 0x20 are the receive-empty and
        // transmit-full bits the target code tests.
        for (int i = 0; i < 2; ++i) u[i].addMirror({&g_blocks.uart[i].FR, 0, 0x10u, 0, 0x20u});
    }
};
Uarts& uarts() {
    static Uarts all;
    return all;
}
// Builds the UARTs at start-up instead of on first use.
Uarts& g_uartsAtStart = uarts();

// Pin levels per port, all high from g_registrar; pinInput changes them and GPIOPinRead reads
// them.
std::atomic<uint32_t> g_levels[8];

const unsigned long kGpioBases[8] = {GPIO_PORTA_BASE, GPIO_PORTB_BASE, GPIO_PORTC_BASE, GPIO_PORTD_BASE,
                                     GPIO_PORTE_BASE, GPIO_PORTF_BASE, GPIO_PORTG_BASE, GPIO_PORTH_BASE};
// Port G is 31, the interrupt that IntEnable(INT_GPIOG) enables.
const int kGpioIrq[8] = {0, 1, 2, 3, 4, 30, 31, 32};

int portIndex(unsigned long base) {
    for (int i = 0; i < 8; ++i)
        if (kGpioBases[i] == base) return i;
    return -1;
}

void atomicOr(volatile uint32_t& reg, uint32_t bits) { __atomic_fetch_or(const_cast<uint32_t*>(&reg), bits, __ATOMIC_SEQ_CST); }
void atomicAnd(volatile uint32_t& reg, uint32_t bits) { __atomic_fetch_and(const_cast<uint32_t*>(&reg), bits, __ATOMIC_SEQ_CST); }

// MIS = RIS & IM; the port's interrupt is level-sensitive on MIS.
void updatePort(int p) {
    LmGpioRegs& g = g_blocks.gpio[p];
    // Retries until RIS and IM read the same after MIS is written, so an edge recorded meanwhile
    // is not left out of MIS.
    for (;;) {
        const uint32_t mis = g.RIS & g.IM & 0xFFu;
        g.MIS = mis;
        if (mis == (g.RIS & g.IM & 0xFFu)) break;
    }
    sim::nvic::setLevel(kGpioIrq[p], g.MIS != 0);
}

struct Registrar {
    Registrar() {
        for (auto& l : g_levels) l = 0xFFu;
    }
} g_registrar;

} // namespace

LmGpioRegs* lmGpio(unsigned long base) {
    const int p = portIndex(base);
    return &g_blocks.gpio[p < 0 ? 0 : p];
}
LmUartRegs* lmUart(unsigned long base) { return &g_blocks.uart[base == UART1_BASE ? 1 : 0]; }
LmSysCtlRegs* lmSysCtl() { return &g_blocks.sysctl; }

namespace lm3ssim {

sim::Uart* uart(unsigned long base) {
    if (base == UART0_BASE) return &uarts().u[0];
    if (base == UART1_BASE) return &uarts().u[1];
    return nullptr;
}

void pinInput(int port, int pin, bool level) {
    if (port < 0 || port > 7 || pin < 0 || pin > 7) return;
    const uint32_t bit = 1u << pin;
    const uint32_t old = level ? g_levels[port].fetch_or(bit) : g_levels[port].fetch_and(~bit);
    LmGpioRegs& g = g_blocks.gpio[port];
    for (auto& d : g.DATA) d = g_levels[port].load();  // every masked view reads the pins
    const bool was = (old & bit) != 0;
    if (was == level || (g.IS & bit)) return;  // level-sensitive pins are not modelled
    const bool both = (g.IBE & bit) != 0;
    const bool rising = (g.IEV & bit) != 0;
    // A pressed button drives its pin low: with IEV clear (falling edge) rising is false and
    // equals level, so the edge sets RIS.
    if (both || rising == level) {
        atomicOr(g.RIS, bit);
        updatePort(port);
    }
}

} // namespace lm3ssim

extern "C" {

void SysCtlClockSet(unsigned long config) {
    sim::boot();
    // RCC takes config as given, so SysCtlClockGet reads the clock straight from it; 0x01C00380
    // gives 50 MHz.
    g_blocks.sysctl.RCC = static_cast<uint32_t>(config);
    sim::setCoreClock(static_cast<uint32_t>(SysCtlClockGet()));
}

void SysCtlDelay(unsigned long count) {
    const uint32_t clock = sim::coreClock() ? sim::coreClock() : 12000000u;
    // At the 12 MHz default, a count of 4000000 sleeps 4000000 x 3 x 1000000 / 12000000 = 1000000
    // microseconds.
    sim::sleepSimUs(static_cast<uint64_t>(count) * 3u * 1000000u / clock);
}

void GPIOPinIntClear(unsigned long port, unsigned char pins) {
    const int p = portIndex(port);
    if (p < 0) return;
    atomicAnd(g_blocks.gpio[p].RIS, ~static_cast<uint32_t>(pins));
    // Re-evaluates MIS so the interrupt line drops once no enabled flag is left.
    updatePort(p);
}

long GPIOPinRead(unsigned long port, unsigned char pins) {
    const int p = portIndex(port);
    return p < 0 ? 0 : static_cast<long>(g_levels[p].load() & pins);
}

// Pin writes have no effect on the simulated pins.
void GPIOPinWrite(unsigned long, unsigned char, unsigned char) {}

void UARTCharPut(unsigned long base, unsigned char data) {
    if (sim::Uart* u = lm3ssim::uart(base)) {
        while (!u->txReady()) {
        }
        u->txPush(data);
    }
}

tBoolean UARTCharsAvail(unsigned long base) {
    sim::Uart* u = lm3ssim::uart(base);
    return u && u->rxReady() ? true : false;
}

long UARTCharGetNonBlocking(unsigned long base) {
    sim::Uart* u = lm3ssim::uart(base);
    // An unknown base reads as -1, as an empty receiver does.
    return u ? u->rxPop() : -1;
}

void IntEnable(unsigned long interrupt) {
    if (interrupt >= 16) NVIC_EnableIRQ(static_cast<int>(interrupt - 16));
}

} // extern "C"
