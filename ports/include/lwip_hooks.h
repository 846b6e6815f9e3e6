/* lwIP's hooks in the seven network images (LWIP_HOOK_FILENAME).
 *
 * LWIPsynAdmit (LWIP_HOOK_TCP_INPACKET_PCB) sees every segment before lwIP
 * takes it and answers a connection request (a SYN to a listener) only when
 * a netconn will be there for it once its handshake completes: lwIP's own
 * backlog counts the connections in their handshake and those queued for
 * the application, but a queued one that its client resets leaves that count
 * at once while its netconn stays in the accept queue until the application
 * takes it. Admitted without a netconn, a connection would be reset right
 * after its handshake; refused, its SYN goes unanswered and the client's
 * retry brings it in later. Every TCP connection of these images is a
 * netconn (the socket layer's sockets included), and only completed
 * handshakes take netconns in the stack's thread, so the rule holds when
 * every request, in its handshake or queued, is counted against the free
 * netconns.
 */
#ifndef VELKOR_LWIP_HOOKS_H
#define VELKOR_LWIP_HOOKS_H

#include "lwip/arch.h"
#include "lwip/err.h"

#ifdef __cplusplus
extern "C" {
#endif

struct tcp_pcb;
struct tcp_hdr;
struct pbuf;

/* ERR_OK: lwIP goes on with the segment; anything else drops it. */
err_t LWIPsynAdmit(struct tcp_pcb *pcb, struct tcp_hdr *hdr, u16_t optlen, u16_t opt1len, u8_t *opt2,
                   struct pbuf *p);

#ifdef __cplusplus
}
#endif

#endif
