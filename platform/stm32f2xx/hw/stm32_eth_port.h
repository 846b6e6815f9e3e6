// What the Ethernet driver (stm32_eth.cpp, both builds) asks of its backend:
// the register accesses whose effect the chip produces by itself and the
// simulator has to produce in its model. hw/stm32_eth_hw.cpp on the chip,
// sim/stm32_eth_sim.cpp on the host.
#ifndef STM32_ETH_PORT_H
#define STM32_ETH_PORT_H

#include "stm32f2x7_eth.h"

namespace stm32eth {

// Descriptor list addresses (DMARDLAR / DMATDLAR).
void setRxList(ETH_DMADESCTypeDef* first);
void setTxList(ETH_DMADESCTypeDef* first);
// DMASR is write-1-to-clear.
void clearStatus(uint32_t bits);
// Poll demands (DMARPDR / DMATPDR).
void rxPollDemand();
void txPollDemand();
// After a change of the MAC's or DMA's run bits (MACCR TE/RE, DMAOMR ST/SR/FTF)
// or of the interrupt enables.
void controlChanged();
// MAC configuration registers take a few clock cycles of the MII side to
// settle after a write.
void macWriteSettle();
// MDIO transactions; false on a management-interface time-out.
bool phyRead(uint16_t phy, uint16_t reg, uint16_t& value);
bool phyWrite(uint16_t phy, uint16_t reg, uint16_t value);
// DMABMR SR set: the reset of the MAC and DMA starts.
void softwareReset();
// The MAC's reset line pulsed (RCC AHB1).
void deinit();

} // namespace stm32eth

#endif
