/* The network address of the web images: the board's one lwIP interface,
 * the default static address, the start of the TCP/IP stack and the DHCP
 * client task with its fallback to the static address.
 *
 * The demo main chooses static or DHCP before LwIP_Init (G_IPnetStatic).
 * Whichever way the address is set, the main task gets EVT_NETIF_READY
 * (native builds: a kernel event of the task "A&E"; CMSIS-RTOS builds
 * (OS_CMSIS_RTOS): a signal of G_TaskMainID), and the address is shown on the
 * console and on LCD lines 7 and 8, under the console lock (G_OSmutex).
 *
 * Addresses are kept as lwIP keeps IPv4 addresses: the first octet of the
 * dotted form in the lowest-addressed byte.
 */
#ifndef NETADDR_H
#define NETADDR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EVT_NETIF_READY 1

/* Non-zero: static address; zero: DHCP. */
extern int32_t G_IPnetStatic;
/* Static address, mask and gateway: 192.168.1.10, 255.255.255.0, 192.168.1.1. */
extern uint32_t G_IPnetDefIP;
extern uint32_t G_IPnetDefNM;
extern uint32_t G_IPnetDefGW;

/* Stores the board's MAC address 02:00:00:00:00:00 (the same on every board). */
void GetMACaddr(uint8_t *hwaddr);
/* Writes the dotted form of address with its terminator (16 bytes at most);
 * returns the characters written. */
int PrtAddr(char *buffer, uint32_t address);

#if !(defined(OS_CMSIS_RTOS) && OS_CMSIS_RTOS)
/* Native builds: G_IPnetStatic = 0, the defaults, and their console listing
 * (without the console lock: no other task prints yet). */
void NetAddr_Init(void);
/* Body of the task "DHCP Client"; sleeps for ever once the address is set. */
void LwIP_DHCP_task(void);
#else
/* Body of the thread "LwIP_DHCP_task"; terminates once the address is set. */
void LwIP_DHCP_task(void const *argument);
#endif

/* Starts the TCP/IP stack and adds the Ethernet interface as the default one;
 * with the static address also announces it (before the stack runs). Called
 * once, after ETH_BSP_Config. */
void LwIP_Init(void);

#ifdef __cplusplus
}
#endif

#endif
