// The Ethernet driver's backend on the chip: the registers do the work.
// Target build only; the simulator has its own (sim/stm32_eth_sim.cpp).
#include "stm32_eth_port.h"

namespace {

// MDIO frames take 64 management clocks (about 35 us); the bound is many
// times that.
constexpr uint32_t kMdioWaitLimit = 0x4FFFF;
// About 4 MII clocks at 25 MHz from a 120 MHz core: enough for the MAC's
// configuration registers to cross into the MII clock domain.
constexpr uint32_t kSettleLoops = 32;

bool mdioIdle() {
    for (uint32_t i = 0; i < kMdioWaitLimit; ++i)
        if ((ETH->MACMIIAR & ETH_MACMIIAR_MB) == 0) return true;
    return false;
}

uint32_t mdioCommand(uint16_t phy, uint16_t reg) {
    return (ETH->MACMIIAR & ETH_MACMIIAR_CR) | ((static_cast<uint32_t>(phy) << 11) & ETH_MACMIIAR_PA) |
           ((static_cast<uint32_t>(reg) << 6) & ETH_MACMIIAR_MR) | ETH_MACMIIAR_MB;
}

uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

} // namespace

namespace stm32eth {

void setRxList(ETH_DMADESCTypeDef* first) { ETH->DMARDLAR = address(first); }
void setTxList(ETH_DMADESCTypeDef* first) { ETH->DMATDLAR = address(first); }
void clearStatus(uint32_t bits) { ETH->DMASR = bits; }
void rxPollDemand() { ETH->DMARPDR = 0; }
void txPollDemand() { ETH->DMATPDR = 0; }
void controlChanged() {}

void macWriteSettle() {
    for (volatile uint32_t i = 0; i < kSettleLoops; i = i + 1) {
    }
}

bool phyRead(uint16_t phy, uint16_t reg, uint16_t& value) {
    if (!mdioIdle()) return false;
    ETH->MACMIIAR = mdioCommand(phy, reg);
    if (!mdioIdle()) return false;
    value = static_cast<uint16_t>(ETH->MACMIIDR);
    return true;
}

bool phyWrite(uint16_t phy, uint16_t reg, uint16_t value) {
    if (!mdioIdle()) return false;
    ETH->MACMIIDR = value;
    ETH->MACMIIAR = mdioCommand(phy, reg) | ETH_MACMIIAR_MW;
    return mdioIdle();
}

void softwareReset() { ETH->DMABMR = ETH->DMABMR | ETH_DMABMR_SR; }

void deinit() {
    RCC_AHB1PeriphResetCmd(RCC_AHB1Periph_ETH_MAC, ENABLE);
    RCC_AHB1PeriphResetCmd(RCC_AHB1Periph_ETH_MAC, DISABLE);
}

} // namespace stm32eth
