/* lwIP's network interface for the STM32F2x7 Ethernet MAC of the
 * STM3220G-EVAL board, over either flavour of the lwIP OS layer.
 *
 * ethernetif_init is the init function given to netif_add (with tcpip_input
 * as the input function); it sets up the interface "QN", the MAC address
 * (GetMACaddr), the descriptor rings (4 + 4 descriptors over 1524-byte
 * buffers, full checksum insertion on every transmit descriptor), starts the
 * receive task "Ethernet I/F" and then the MAC. The MAC, DMA and PHY must have
 * been brought up before (ETH_BSP_Config).
 *
 * The receive task wakes on the semaphore the Ethernet DMA interrupt signals
 * and takes every complete frame in the ring, one pbuf chain each, for
 * tcpip_input. Both paths hold the driver mutex while they touch the
 * descriptors. A frame to send that finds the DMA still owning the next
 * descriptor is dropped (ERR_OK: the protocols recover).
 *
 * The two interrupt handlers go into G_OSisrTbl: ETH_IRQHandler (IRQ 61,
 * slot 62) and EXTI15_10_IRQHandler (IRQ 40, slot 41: the PHY's link change,
 * reported on the LCD and the console; lwIP's link state of the interface is
 * left as it is).
 */
#ifndef ETHERNETIF_STM3220G_H
#define ETHERNETIF_STM3220G_H

#include "lwip/err.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ETH_RXBUFNB 4
#define ETH_TXBUFNB 4

err_t ethernetif_init(struct netif *netif);
err_t low_level_output(struct netif *netif, struct pbuf *p);
struct pbuf *low_level_input(struct netif *netif);
void ethernetif_input(void *argument);
void ETH_IRQHandler(void);
void EXTI15_10_IRQHandler(void);

/* The board's MAC address (network address code). */
void GetMACaddr(uint8_t *hwaddr);

#ifdef __cplusplus
}
#endif

#endif
