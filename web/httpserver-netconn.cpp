// Netconn front end of the HTTP server: listens on port 80 with lwIP's
// netconn interface and serves each accepted connection before it accepts the
// next; an accept that fails is simply tried again.
#include "HttpServer.h"
#include "WebConsole.h"
#include "WebServer.h"

#include "lwip/api.h"

#include <stdio.h>

namespace {
void report(const char* text) {
    WEBconsoleLock();
    printf("%s", text);
    WEBconsoleUnlock();
}
} // namespace

extern "C" void WebserverListen(void) {
    struct netconn* conn = netconn_new_with_proto_and_callback(NETCONN_TCP, 0, nullptr);
    if (conn == nullptr) {
        report("Cannot create a netconn connection");
        return;
    }
    if (netconn_bind(conn, nullptr, WEB_SERVER_PORT) != ERR_OK) {
        report("Cannot bind the connection to port 80");
        netconn_close(conn);
        netconn_delete(conn);
        return;
    }
    netconn_listen_with_backlog(conn, WEB_LISTEN_BACKLOG);
    WebserverServeAll(conn);
}
