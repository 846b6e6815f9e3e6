// Socket front end of the HTTP server: listens on port 80 with lwIP's BSD
// socket layer and hands each accepted socket to WebserverProcess, one at a
// time. Connections that arrive meanwhile wait in lwIP's listen queue.
#include "HttpServer.h"
#include "WebConsole.h"
#include "WebServer.h"

#include "lwip/sockets.h"

#include <stdio.h>
#include <string.h>

namespace {
void report(const char* text) {
    WEBconsoleLock();
    printf("%s", text);
    WEBconsoleUnlock();
}
} // namespace

extern "C" void WebserverListen(void) {
    int s = lwip_socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        report("Cannot create the socket");
        return;
    }
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = lwip_htons(WEB_SERVER_PORT);
    local.sin_addr.s_addr = 0;  // any local address
    if (lwip_bind(s, reinterpret_cast<struct sockaddr*>(&local), sizeof local) < 0) {
        report("Cannot bind the connection to port 80");
        return;
    }
    lwip_listen(s, WEB_LISTEN_BACKLOG);
    WebserverServeAll(s);
}
