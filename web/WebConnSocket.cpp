// Socket front end of the request processing: the accepted socket as a
// WebConn, and the listening socket as a WebListener. Each read waits no
// longer than the receive time-out the request processing sets before it, so
// a client that stops sending cannot hold the one server task.
#include "WebServer.h"

#include "lwip/sockets.h"
#include "lwip/sys.h"

#include <errno.h>
#include <stdint.h>

namespace {

// The descriptor is the connection's context itself.
int descriptor(void* ctx) { return static_cast<int>(reinterpret_cast<intptr_t>(ctx)); }

int sockRead(void* ctx, char* buf, int count) {
    int r = lwip_read(descriptor(ctx), buf, static_cast<size_t>(count));
    if (r >= 0) return r;
    return errno == EWOULDBLOCK || errno == EAGAIN ? WEB_READ_NONE : -1;
}

int sockWrite(void* ctx, const char* buf, int count) {
    while (count > 0) {
        int r = lwip_write(descriptor(ctx), buf, static_cast<size_t>(count));
        if (r <= 0) return 0;
        buf += r;
        count -= r;
    }
    return 1;
}

void sockClose(void* ctx) { lwip_close(descriptor(ctx)); }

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

void sockTimeout(void* ctx, int ms) { setReceiveTimeOut(descriptor(ctx), ms); }

unsigned clockMs(void*) { return sys_now(); }

WebConn connection(int socket) {
    return WebConn{reinterpret_cast<void*>(static_cast<intptr_t>(socket)), sockRead, sockWrite, sockClose, sockTimeout,
                   clockMs};
}

struct Listener {
    int socket;
    int nonBlocking;  // the mode set last on it
};

// A peek that does not wait: what has come stays for the next read, and it
// makes no call into the stack.
int sockGone(void*, const WebConn* conn) {
    char byte;
    if (lwip_recv(descriptor(conn->ctx), &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0) return 0;
    return errno != EWOULDBLOCK && errno != EAGAIN;
}

int sockReady(void*, const WebConn* conn) {
    int n = 0;
    return lwip_ioctl(descriptor(conn->ctx), FIONREAD, &n) == 0 && n > 0;
}

int sockAccept(void* ctx, WebConn* conn, int wait) {
    auto* l = static_cast<Listener*>(ctx);
    const int nonBlocking = wait >= 0 ? O_NONBLOCK : 0;
    if (nonBlocking != l->nonBlocking) {
        lwip_fcntl(l->socket, F_SETFL, nonBlocking);
        l->nonBlocking = nonBlocking;
    }
    struct sockaddr_in peer;
    socklen_t len = sizeof peer;  // never read back
    int c = lwip_accept(l->socket, reinterpret_cast<struct sockaddr*>(&peer), &len);
    if (c < 0) return 0;
    *conn = connection(c);
    return 1;
}

} // namespace

void WebserverServeAll(int socket) {
    Listener l{socket, 0};
    const WebListener listener{&l, sockAccept, sockGone, sockReady};
    WebserverRun(&listener);
}

// A failed accept (negative descriptor) fails its first read, which closes it.
void WebserverProcess(int socket) {
    WebConn conn = connection(socket);
    WebserverServe(&conn);
}
