/* STM3220G-EVAL Ethernet bring-up: the MII pins and the PHY's 25 MHz clock
 * (MCO1), the MAC and DMA settings, the Ethernet DMA interrupt, and the link
 * interrupt of the board's DP83848 PHY (address 1, output on PB14, EXTI line
 * 14), whose handler reports cable changes on the LCD and the console.
 *
 * ETH_BSP_Config runs once, in thread context, before the network stack;
 * when the MAC cannot be started it shows "Ethernet Init failed" on the LCD
 * and never returns. Eth_Link_ITHandler runs in the EXTI interrupt and
 * prints without the console lock.
 */
#ifndef STM32F2X7_ETH_BSP_H
#define STM32F2X7_ETH_BSP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DP83848_PHY_ADDRESS 0x01

/* DP83848 interrupt registers. */
#define PHY_MICR 0x11              /* interrupt control */
#define PHY_MICR_INT_EN 0x0002     /* interrupts enabled */
#define PHY_MICR_INT_OE 0x0001     /* interrupt output enabled */
#define PHY_MISR 0x12              /* interrupt status and enables; status clears when read */
#define PHY_MISR_LINK_INT_EN 0x0020
#define PHY_LINK_STATUS 0x2000     /* the link changed */

/* 1 once the MAC and DMA are configured, 0 when ETH_Init failed (or before). */
extern volatile uint32_t EthInitStatus;
/* 0: the cable is connected, 0xFF: it was reported unplugged. */
extern volatile uint8_t EthLinkStatus;

void ETH_BSP_Config(void);
void ETH_MACDMA_Config(void);
void ETH_GPIO_Config(void);
uint32_t Eth_Link_PHYITConfig(uint16_t PHYAddress);
void Eth_Link_EXTIConfig(void);
void Eth_Link_ITHandler(uint16_t PHYAddress);

#ifdef __cplusplus
}
#endif

#endif
