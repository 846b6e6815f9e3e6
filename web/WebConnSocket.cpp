// Socket front end of the request processing: the accepted socket as a
// WebConn. Each read waits no longer than the receive time-out the request
// processing sets before it, so a client that stops sending cannot hold the
// one server task.
#include "WebServer.h"

#include "lwip/sockets.h"
#include "lwip/sys.h"

namespace {

int sockRead(void* ctx, char* buf, int count) {
    int r = lwip_read(*static_cast<int*>(ctx), buf, static_cast<size_t>(count));
    return r < 0 ? -1 : r;
}

int sockWrite(void* ctx, const char* buf, int count) {
    while (count > 0) {
        int r = lwip_write(*static_cast<int*>(ctx), buf, static_cast<size_t>(count));
        if (r <= 0) return 0;
        buf += r;
        count -= r;
    }
    return 1;
}

void sockClose(void* ctx) { lwip_close(*static_cast<int*>(ctx)); }

void setReceiveTimeOut(int s, int timeoutMs) {
#if LWIP_SO_SNDRCVTIMEO_NONSTANDARD
    int ms = timeoutMs;
#else
    struct timeval ms;
    ms.tv_sec = timeoutMs / 1000;
    ms.tv_usec = (timeoutMs % 1000) * 1000;
#endif
    lwip_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &ms, sizeof ms);
}

void sockTimeout(void* ctx, int ms) { setReceiveTimeOut(*static_cast<int*>(ctx), ms); }

unsigned clockMs(void*) { return sys_now(); }

} // namespace

// A failed accept (negative descriptor) fails its first read, which closes it.
void WebserverProcess(int socket) {
    WebConn conn{&socket, sockRead, sockWrite, sockClose, sockTimeout, clockMs};
    WebserverServe(&conn);
}
