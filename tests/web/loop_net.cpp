// The loop-back network of loop_net.h.
#include "loop_net.h"

#include "Velkor.h"

#include "lwip/api.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/tcpip.h"

namespace {

// The only interface; g_up is posted by stackUp once it is up, and start waits on it.
struct netif g_netif;
SemaDesc* g_up;

// Received packets go into pool buffers, as a driver's would: the small heap
// is for what the stack sends.
err_t loopOutput(struct netif* nif, struct pbuf* p, const ip4_addr_t*) {
    // The packet is copied because p stays the caller's; with no pool buffer the packet is dropped
    // as ERR_MEM.
    struct pbuf* q = pbuf_alloc(PBUF_RAW, p->tot_len, PBUF_POOL);
    if (q == nullptr) return ERR_MEM;
    pbuf_copy(q, p);
    // If input refuses the copy, it is still ours to free.
    if (nif->input(q, nif) != ERR_OK) pbuf_free(q);
    return ERR_OK;
}

err_t loopInit(struct netif* nif) {
    nif->name[0] = 'l';
    nif->name[1] = 'o';
    nif->output = loopOutput;
    nif->mtu = 1500;
    // Only the link flag is set here; netif_set_up in stackUp brings the interface up.
    nif->flags = NETIF_FLAG_LINK_UP;
    return ERR_OK;
}

// Runs in lwIP's thread.
void stackUp(void*) {
    ip4_addr_t ip, mask, gw;
    IP4_ADDR(&ip, 192, 168, 1, 10);
    IP4_ADDR(&mask, 255, 255, 255, 0);
    IP4_ADDR(&gw, 192, 168, 1, 1);
    netif_add(&g_netif, &ip, &mask, &gw, nullptr, loopInit, tcpip_input);
    netif_set_default(&g_netif);
    netif_set_up(&g_netif);
    SEMpost(g_up);
}

} // namespace

void ln::start() {
    // The count starts at 0, so the wait blocks until stackUp posts; -1 waits without limit.
    g_up = SEM__open("loop net up", 0);
    tcpip_init(stackUp, nullptr);
    SEMwait(g_up, -1);
}

struct netconn* ln::connect() {
    struct netconn* c = netconn_new_with_proto_and_callback(NETCONN_TCP, 0, nullptr);
    if (c == nullptr) return nullptr;
    ip_addr_t server;
    IP_ADDR4(&server, 192, 168, 1, 10);
    // On failure the netconn is deleted and null returned, which exchange turns into "<no
    // connection>".
    if (netconn_connect(c, &server, 80) != ERR_OK) {
        netconn_delete(c);
        return nullptr;
    }
    return c;
}

void ln::send(struct netconn* c, const std::string& data) {
    // NETCONN_COPY lets the string go once the call returns; an empty request writes nothing.
    if (!data.empty()) netconn_write(c, data.data(), data.size(), NETCONN_COPY);
}

std::string ln::receiveAll(struct netconn* c, int timeoutMs) {
    std::string reply;
    netconn_set_recvtimeout(c, timeoutMs);
    struct netbuf* nb;
    // Ends on the peer's close or after timeoutMs with no data; each netbuf can hold several
    // pieces, walked by netbuf_next.
    while (netconn_recv(c, &nb) == ERR_OK) {
        void* data;
        u16_t len;
        do {
            netbuf_data(nb, &data, &len);
            reply.append(static_cast<const char*>(data), len);
        } while (netbuf_next(nb) >= 0);
        netbuf_delete(nb);
    }
    netconn_close(c);
    netconn_delete(c);
    return reply;
}

std::string ln::exchange(const std::string& request) {
    struct netconn* c = connect();
    if (c == nullptr) return "<no connection>";
    send(c, request);
    return receiveAll(c);
}
