// Start-up of lwIP and the test wire; see stack.h.
#include "stack.h"

#include "harness.h"

#include "lwip/pbuf.h"
#include "lwip/tcpip.h"

#include <initializer_list>

namespace {

// The two ends of the wire; each interface's state points to its peer.
struct netif g_client;
struct netif g_server;

err_t wireOutput(struct netif* n, struct pbuf* p, const ip4_addr_t*) {
    struct netif* peer = static_cast<struct netif*>(n->state);
    // The copy gives the peer a pbuf of its own, since p stays with the sender after output
    // returns.
    struct pbuf* q = pbuf_clone(PBUF_RAW, PBUF_POOL, p);
    if (q == nullptr) return ERR_OK;  // lost on the wire, as with no receive buffer; TCP sends again
    ++(n == &g_client ? lt::g_packetsToServer : lt::g_packetsToClient);
    // When input refuses the copy, ownership stays here, so it is freed.
    if (peer->input(q, peer) != ERR_OK) pbuf_free(q);
    return ERR_OK;
}

// Only output is set: the wire carries IP packets, so no link-level output is needed.
err_t wireInit(struct netif* n) {
    n->output = wireOutput;
    n->mtu = 1500;
    n->name[0] = 'w';
    n->name[1] = n == &g_client ? 'c' : 's';
    return ERR_OK;
}

// Runs in "tcpip_thread", so the current task is that thread.
void started(void* arg) {
    auto* seen = static_cast<lt::TcpipThread*>(arg);
    *seen = {G_OStaskNow->Name, G_OStaskNow->Prio};
}

} // namespace

ip4_addr_t lt::g_clientAddr;
ip4_addr_t lt::g_serverAddr;
volatile int lt::g_packetsToServer;
volatile int lt::g_packetsToClient;

lt::TcpipThread lt::startStack() {
    // It is static so the pointer given to tcpip_init stays valid; the loop waits until the name
    // is set.
    static TcpipThread seen;
    tcpip_init(started, &seen);
    while (seen.name == nullptr) sleepTicks(1);
    return seen;
}

void lt::attachWire() {
    // It is static so the capture-less callback can set it.
    static volatile bool done;
    IP4_ADDR(&g_clientAddr, 10, 0, 1, 1);
    IP4_ADDR(&g_serverAddr, 10, 0, 2, 1);
    // Interfaces belong to "tcpip_thread": without core locking, only it may add them.
    tcpip_callback(
        [](void*) {
            ip4_addr_t mask;
            IP4_ADDR(&mask, 255, 255, 255, 0);
            // The peer interface is passed as the state that wireOutput reads.
            netif_add(&g_client, &g_clientAddr, &mask, IP4_ADDR_ANY4, &g_server, wireInit, tcpip_input);
            netif_add(&g_server, &g_serverAddr, &mask, IP4_ADDR_ANY4, &g_client, wireInit, tcpip_input);
            for (struct netif* n : {&g_client, &g_server}) {
                netif_set_up(n);
                netif_set_link_up(n);
            }
            done = true;
        },
        nullptr);
    while (!done) sleepTicks(1);
}
