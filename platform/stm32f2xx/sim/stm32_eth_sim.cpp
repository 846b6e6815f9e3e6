// The Ethernet driver's backend on the simulated machine: the register block
// behind ETH, the MAC model on it, and the management interface to the
// board's PHY. See stm32_eth_sim.h.
#include "stm32_eth_sim.h"

#include "../hw/stm32_eth_port.h"

#include "sim/irq.h"
#include "sim/sim.h"

#include <atomic>

// Backs the Ethernet driver's port calls with a register block and one MAC model, built on first
// use, whose interrupt pulses ETH_IRQn on the simulated NVIC. The list setters write the
// descriptor address registers and hand the list to the model. A control change runs the
// first-start check and then kicks the model. PHY reads and writes go straight to a port
// registered at one of 32 addresses. Software reset and deinit both reset the model inside a
// CpuSection.
ETH_TypeDef g_stm32EthSim;

namespace {

constexpr int kPhySlots = 32;

struct PhySlot {
    std::atomic<bool> present{false};
    stm32sim::EthPhyPort port{};
};
PhySlot g_phy[kPhySlots];

std::atomic<void (*)(void*)> g_firstStart{nullptr};
std::atomic<void*> g_firstStartCtx{nullptr};
std::atomic<bool> g_started{false};

stm32sim::EthMac& mac() {
    // The static local builds the model once, and the flag's initialiser attaches the interrupt
    // handler only on that first call.
    static stm32sim::EthMac m(&g_stm32EthSim);
    static const bool wired = [] {
        m.setInterrupt([](void*) { sim::nvic::pulse(ETH_IRQn); }, nullptr);
        return true;
    }();
    (void)wired;
    return m;
}

void firstStartCheck() {
    const uint32_t running = ETH_MACCR_TE | ETH_MACCR_RE;
    const bool any = (g_stm32EthSim.MACCR & running) != 0 || (g_stm32EthSim.DMAOMR & (ETH_DMAOMR_ST | ETH_DMAOMR_SR)) != 0;
    // exchange lets only the first call that sees a transmitter, receiver or DMA run bit reach the
    // callback, even under concurrent calls.
    if (!any || g_started.exchange(true)) return;
    if (auto fn = g_firstStart.load()) {
        sim::CpuSection section;  // the board may start threads
        fn(g_firstStartCtx.load());
    }
}

} // namespace

namespace stm32sim {

EthMac& ethMac() { return mac(); }

void setEthPhy(uint16_t address, const EthPhyPort& port) {
    // Addresses 32 and up are ignored; the port is stored before present is set, so a reader that
    // sees present also sees the port.
    if (address >= kPhySlots) return;
    g_phy[address].port = port;
    g_phy[address].present = true;
}

void setEthFirstStart(void (*fn)(void*), void* ctx) {
    g_firstStartCtx = ctx;
    g_firstStart = fn;
}

} // namespace stm32sim

namespace stm32eth {

void setRxList(ETH_DMADESCTypeDef* first) {
    g_stm32EthSim.DMARDLAR = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(first));
    mac().setRxList(first);
}

void setTxList(ETH_DMADESCTypeDef* first) {
    g_stm32EthSim.DMATDLAR = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(first));
    mac().setTxList(first);
}

void clearStatus(uint32_t bits) { mac().clearStatus(bits); }
void rxPollDemand() { mac().rxPollDemand(); }
void txPollDemand() { mac().txPollDemand(); }

void controlChanged() {
    // The first-start hook runs before kick, so it runs before the model acts on the changed bits.
    firstStartCheck();
    mac().kick();
}

void macWriteSettle() {}

// MDIO needs no time here: the PHY answers at once.
bool phyRead(uint16_t phy, uint16_t reg, uint16_t& value) {
    // The register number is masked to 5 bits (0x21 reads register 1); a missing PHY reads 0xFFFF,
    // which is also left in MACMIIDR.
    value = 0xFFFF;
    if (phy < kPhySlots && g_phy[phy].present.load()) value = g_phy[phy].port.read(g_phy[phy].port.ctx, reg & 0x1F);
    g_stm32EthSim.MACMIIDR = value;
    return true;
}

bool phyWrite(uint16_t phy, uint16_t reg, uint16_t value) {
    g_stm32EthSim.MACMIIDR = value;
    if (phy < kPhySlots && g_phy[phy].present.load()) g_phy[phy].port.write(g_phy[phy].port.ctx, reg & 0x1F, value);
    return true;
}

void softwareReset() {
    sim::CpuSection section;
    mac().reset();
}

void deinit() {
    sim::CpuSection section;
    mac().reset();
}

} // namespace stm32eth
