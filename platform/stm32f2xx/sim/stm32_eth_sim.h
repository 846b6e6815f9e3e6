// Chip-side hooks of the Ethernet MAC model, for the board model that wires
// a PHY and a network to it (and for tests).
#ifndef STM32_ETH_SIM_H
#define STM32_ETH_SIM_H

#include "eth_mac_model.h"

namespace stm32sim {

// The MAC of the chip, on the register block behind ETH. Its interrupt is
// IRQ 61 of the simulated NVIC.
EthMac& ethMac();

// A PHY on the management interface at one address. read and write run on
// the processor (program side, also in interrupt handlers): lock-free or in
// a CpuSection. An address without a PHY reads as 0xFFFF.
struct EthPhyPort {
    uint16_t (*read)(void* ctx, uint16_t reg);
    void (*write)(void* ctx, uint16_t reg, uint16_t value);
    void* ctx;
};
void setEthPhy(uint16_t address, const EthPhyPort& port);

// Called once, on the program's side, when the program first starts the MAC
// or one of its DMA processes (a board starts its network there).
void setEthFirstStart(void (*fn)(void* ctx), void* ctx);

} // namespace stm32sim

#endif
