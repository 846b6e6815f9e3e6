// lwIP's hooks of the network images; see lwip_hooks.h.
#include "lwip_hooks.h"

#include "lwip/memp.h"
#include "lwip/priv/memp_priv.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/sys.h"
#include "lwip/tcp.h"

#if !TCP_LISTEN_BACKLOG || MEMP_MEM_MALLOC
#error "the admission of connections counts lwIP's backlog against its netconn pool"
#endif

namespace {

// The netconns that can still be allocated: the pool's free list, which the
// application's threads change too (under lwIP's protection).
int freeNetconns() {
    SYS_ARCH_DECL_PROTECT(lev);
    SYS_ARCH_PROTECT(lev);
    int n = 0;
    for (const memp* m = *memp_pools[MEMP_NETCONN]->tab; m != nullptr; m = m->next) ++n;
    SYS_ARCH_UNPROTECT(lev);
    return n;
}

} // namespace

extern "C" err_t LWIPsynAdmit(struct tcp_pcb* pcb, struct tcp_hdr* hdr, u16_t, u16_t, u8_t*, struct pbuf*) {
    if (pcb->state != LISTEN || (TCPH_FLAGS(hdr) & (TCP_SYN | TCP_ACK)) != TCP_SYN) return ERR_OK;
    // accepts_pending counts the requests in their handshake and the queued
    // ones still alive; those queued hold their netconn already, so the rule
    // errs on the side of refusing.
    const auto* listener = reinterpret_cast<const struct tcp_pcb_listen*>(pcb);
    return listener->accepts_pending < freeNetconns() ? ERR_OK : ERR_MEM;
}
