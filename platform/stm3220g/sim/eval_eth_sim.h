// STM3220G-EVAL Ethernet port on the simulated machine: the DP83848 PHY at
// management address 1 (its interrupt output, active low, on PB14 / EXTI
// line 14), the cable, and the network behind it: the in-process user-mode
// network (sim/net.h), started when the program first starts the MAC, or a
// test's own wire.
//
// PHY registers: BMCR (0), BMSR (1, link status latched low until read),
// PHYIDR1/2, ANAR, ANLPAR, PHYSTS (0x10: link, 100 Mb/s, full duplex,
// negotiation complete), MICR (0x11: bit 0 interrupt output enable, bit 1
// interrupt enable) and MISR (0x12: enables in bits 0-7, status in bits 8-15,
// bit 13 link change; the status clears when read). Statuses latch whether or
// not they are enabled; the output is asserted while an enabled status is
// set and MICR has both bits.
//
// Control commands:
//   eth plug | unplug          the cable
//   eth status                 {"cable":..,"link":..,"started":..,"tx":..,"rx":..,...}
// Environment: VELKOR_SIM_CABLE=0 starts with the cable unplugged;
// VELKOR_SIM_HTTP_PORT and VELKOR_SIM_DHCP as in sim/net.h.
#ifndef EVAL_ETH_SIM_H
#define EVAL_ETH_SIM_H

#include <cstddef>
#include <cstdint>

namespace stm3220gsim {

inline constexpr uint16_t kPhyAddress = 1;

// MISR status bits a test may raise (bits 8-15).
inline constexpr uint16_t kMisrLinkChange = 0x2000;
inline constexpr uint16_t kMisrEnergyDetect = 0x4000;
inline constexpr uint16_t kMisrNegotiationDone = 0x0400;

void setCable(bool plugged);
bool cable();
// Latches PHY status bits as if those events had happened.
void phyEvent(uint16_t misrStatusBits);
// Level of the PHY's interrupt output (true: asserted, PB14 low).
bool phyInterruptAsserted();

// Tests: the MAC's frames go to fn instead of the user-mode network, and the
// MAC is serviced on the caller's thread. Call before the MAC starts.
using WireFn = void (*)(void* ctx, const uint8_t* frame, size_t len);
void useTestWire(WireFn fn, void* ctx);
// A frame on the test wire towards the MAC (lost while the cable is out).
void testWireSend(const uint8_t* frame, size_t len);

} // namespace stm3220gsim

#endif
