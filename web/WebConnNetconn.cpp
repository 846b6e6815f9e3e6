// Netconn front end of the request processing: the accepted netconn as a
// WebConn, and the listening one as a WebListener. Unlike the socket front
// end, a connection that ends before its first byte is closed without a reply
// (the netconn gives no netbuf then).
#include "WebServer.h"

#include "lwip/api.h"
#include "lwip/sys.h"

#include <string.h>

namespace {

int ncRead(void* ctx, char* buf, int count) {
    auto* conn = static_cast<struct netconn*>(ctx);
    struct netbuf* nb = nullptr;
    const err_t err = netconn_recv(conn, &nb);
    if (err == ERR_TIMEOUT) return WEB_READ_NONE;
    if (err != ERR_OK || nb == nullptr) return -1;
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

// Waiting connections are the serving loop's: their close deletes them too.
void ncCloseDelete(void* ctx) {
    ncClose(ctx);
    netconn_delete(static_cast<struct netconn*>(ctx));
}

// The pending error is taken, but a read after it still fails.
int ncGone(void*, const WebConn* conn) { return netconn_err(static_cast<struct netconn*>(conn->ctx)) != ERR_OK; }

// The count the stack keeps of what it has queued for the netconn.
int ncReady(void*, const WebConn* conn) {
    int n;
    SYS_ARCH_GET(static_cast<struct netconn*>(conn->ctx)->recv_avail, n);
    return n > 0;
}

int ncAccept(void* ctx, WebConn* conn, int wait) {
    auto* listener = static_cast<struct netconn*>(ctx);
    netconn_set_nonblocking(listener, wait >= 0);
    struct netconn* c = nullptr;
    if (netconn_accept(listener, &c) != ERR_OK) return 0;
    *conn = WebConn{c, ncRead, ncWrite, ncCloseDelete, ncTimeout, clockMs};
    return 1;
}

} // namespace

// The caller deletes the netconn afterwards.
void WebserverProcess(struct netconn* conn) {
    WebConn c{conn, ncRead, ncWrite, ncClose, ncTimeout, clockMs};
    WebserverServe(&c);
}

void WebserverServeAll(struct netconn* conn) {
    const WebListener listener{conn, ncAccept, ncGone, ncReady};
    WebserverRun(&listener);
}
