// Netconn front end of the request processing: the accepted netconn as a
// WebConn. Unlike the socket front end, a connection that ends before its
// first byte is closed without a reply (the netconn gives no netbuf then).
#include "WebServer.h"

#include "lwip/api.h"
#include "lwip/sys.h"

#include <string.h>

namespace {

int ncRead(void* ctx, char* buf, int count) {
    auto* conn = static_cast<struct netconn*>(ctx);
    struct netbuf* nb = nullptr;
    if (netconn_recv(conn, &nb) != ERR_OK || nb == nullptr) return -1;
    if (netconn_err(conn) != ERR_OK) {
        netbuf_delete(nb);
        return -1;
    }
    // What does not fit is dropped: the caller reads only as much as it keeps.
    u16_t n = netbuf_copy(nb, buf, static_cast<u16_t>(count));
    netbuf_delete(nb);
    return n;
}

int ncWrite(void* ctx, const char* buf, int count) {
    return netconn_write_partly(static_cast<struct netconn*>(ctx), buf, static_cast<size_t>(count), NETCONN_COPY,
                                nullptr) == ERR_OK;
}

void ncClose(void* ctx) { netconn_close(static_cast<struct netconn*>(ctx)); }

void ncTimeout(void* ctx, int ms) { netconn_set_recvtimeout(static_cast<struct netconn*>(ctx), ms); }

unsigned clockMs(void*) { return sys_now(); }

} // namespace

void WebserverProcess(struct netconn* conn) {
    WebConn c{conn, ncRead, ncWrite, ncClose, ncTimeout, clockMs};
    WebserverServe(&c);
}
