/* HTTP request processing: answers one accepted connection and closes it.
 *
 * One request per connection. The server writes no header of its own: every
 * page file carries its status line and headers, and closing the connection
 * ends the response. GET and POST are served; every other verb, and every
 * request that cannot be served, gets the file "/404.html".
 *
 * The request is read until the blank line that ends its header and then up
 * to the body length it declares, bounded by the 8191-byte request buffer and
 * by time: the whole request has WEB_REQUEST_TIME_MS from the accept, and its
 * first byte only WEB_FIRST_BYTE_MS, so that neither a client that trickles
 * nor one that sends nothing holds the one server task for long. A request
 * that is not complete by then is taken as it is; a connection that sent
 * nothing is closed without a reply. Page names are checked before any store
 * sees them.
 * Only the server task calls this, one connection at a time: the request and
 * page buffers are static and shared by every connection.
 */
#ifndef WEB_SERVER_H
#define WEB_SERVER_H

#ifdef __cplusplus
extern "C" {
#endif

#define WEB_RQST_SIZE 8192
#define WEB_PAGE_IN_SIZE 14336
#define WEB_PAGE_OUT_SIZE 16384
#define WEB_REQUEST_TIME_MS 3000 /* from the accept to the end of the request */
#define WEB_FIRST_BYTE_MS 300    /* from the accept to its first byte */
/* Closing with unread data would reset the connection and lose the reply, so
 * before the close what is left of the request is read and dropped: what has
 * already come (a read of WEB_DRAIN_POLL_MS), or, when the client may still
 * be sending its request, whatever keeps coming within WEB_DRAIN_TIMEOUT_MS,
 * up to WEB_DRAIN_MAX bytes and WEB_DRAIN_TIME_MS in all. Then the
 * connection is closed in full. Its sending side is never shut alone to wait
 * for the client's end: the stack frees a connection in TIME-WAIT when it runs
 * short of them without telling its holder, and the holder's close would
 * then give it back a second time. */
#define WEB_DRAIN_MAX 16384
#define WEB_DRAIN_TIME_MS 250
#define WEB_DRAIN_TIMEOUT_MS 100
#define WEB_DRAIN_POLL_MS 1

/* The connection as the request processing sees it. */
typedef struct WebConn {
    void *ctx;
    /* Bytes read (> 0); 0 when the peer closed its side; < 0 on an error or a
     * time-out. */
    int (*read)(void *ctx, char *buf, int count);
    /* Non-zero when all count bytes were handed to the stack. */
    int (*write)(void *ctx, const char *buf, int count);
    void (*close)(void *ctx);
    /* Sets the time-out of later reads (ms > 0). */
    void (*setTimeout)(void *ctx, int ms);
    /* A millisecond clock; it may wrap. */
    unsigned (*now)(void *ctx);
} WebConn;

/* The request processing over any connection: what both front ends run. A
 * read error before the first byte closes the connection without a reply. */
void WebserverServe(const WebConn *conn);

#ifdef __cplusplus
}

struct netconn;
/* The front ends, each in the builds that have it: the socket front end takes
 * the descriptor that lwip_accept returned, the netconn front end the accepted
 * netconn, which its caller deletes afterwards. */
void WebserverProcess(int socket);
void WebserverProcess(struct netconn *conn);
#endif

#endif
