// lwIP itself on the kernel, for the stack tests: start "tcpip_thread" and
// join two test-only interfaces of the one lwIP instance by a wire.
//
// The wire carries IP packets, not Ethernet frames: with both ends in one
// instance, ARP would have to answer for an address of the asking side. What
// one interface sends is copied into pool pbufs and handed to the other's
// input (tcpip_input), as a driver would hand a received frame. Checksums
// stay off in software: the ends neither make nor check them, as with the
// MAC doing both.
#ifndef LWIP_TEST_STACK_H
#define LWIP_TEST_STACK_H

#include "lwip/ip4_addr.h"
#include "lwip/netif.h"

#include <stdint.h>

namespace lt {

// What "tcpip_thread" saw of itself when it ran the start-up callback.
struct TcpipThread {
    const char* name;
    int32_t level;
};

// tcpip_init, then waits until the stack runs its done-callback.
TcpipThread startStack();

// Adds and brings up both interfaces: client end 10.0.1.1/24, server end
// 10.0.2.1/24. A connection bound to the client address and made to the
// server address crosses the wire in both directions.
void attachWire();
extern ip4_addr_t g_clientAddr;
extern ip4_addr_t g_serverAddr;
// Packets carried so far, each direction.
extern volatile int g_packetsToServer;
extern volatile int g_packetsToClient;

} // namespace lt

#endif
