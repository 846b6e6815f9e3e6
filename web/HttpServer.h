/* The HTTP server task "HTTP server": engine start-up, page store, the
 * start-up notification and the serving loop of one front end.
 *
 * http_server_init creates the task (2048-byte stack; kernel level 3 in the
 * native builds, osPriorityLow in the CMSIS-RTOS builds). The task runs once
 * through WebServerInit, PageStoreStart (the SD-card builds mount the card,
 * retrying every 10 s), prints "The file system is ready", sends
 * EVT_WEBFS_READY to the demo's main task and then listens on TCP port 80,
 * serving one connection after the other for ever. The notification is sent
 * before the listening endpoint is opened, so it arrives even when that fails;
 * after such a failure the task prints why and sleeps for ever.
 *
 * The native builds notify the task named "A&E" with a kernel event, the
 * CMSIS-RTOS builds (OS_CMSIS_RTOS) the thread G_TaskMainID with a signal.
 */
#ifndef HTTP_SERVER_H
#define HTTP_SERVER_H

#include "WebServer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EVT_WEBFS_READY 2 /* the web server's page store is ready */

#define WEB_SERVER_PORT 80
#define WEB_SERVER_STACK 2048
/* Connections the stack keeps in their handshake or queued for the server:
 * as many as it has waiting places (WebServer.h). The stack admits none that
 * no free netconn could hold (ports/include/lwip_hooks.h). */
#define WEB_LISTEN_BACKLOG WEB_WAITING_MAX

void http_server_init(void);
void WebserverTask(void *arg);

/* The front end's part (httpserver-socket or httpserver-netconn): opens the
 * listening endpoint and serves for ever. Returns only when the endpoint
 * could not be made, after printing why. */
void WebserverListen(void);

#ifdef __cplusplus
}
#endif

#endif
