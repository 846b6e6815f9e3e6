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
/* The close is a lingering one. Closing with unread data would reset the
 * connection and lose the reply, so after the reply the sending side is shut
 * (the client sees the end of the reply) and whatever else the client sends
 * is read and dropped until it closes its side too, up to WEB_DRAIN_MAX bytes,
 * for at most WEB_DRAIN_TIME_MS and while it keeps coming within
 * WEB_DRAIN_TIMEOUT_MS. Waiting for the client's end also keeps the reply
 * in flight for one connection at a time: the stack's small heap does not
 * hold two. */
#define WEB_DRAIN_MAX 16384
#define WEB_DRAIN_TIME_MS 250
#define WEB_DRAIN_TIMEOUT_MS 100

/* The connection as the request processing sees it. */
typedef struct WebConn {
    void *ctx;
    /* Bytes read (> 0); 0 when the peer closed its side; < 0 on an error or a
     * time-out. */
    int (*read)(void *ctx, char *buf, int count);
    /* Non-zero when all count bytes were handed to the stack. */
    int (*write)(void *ctx, const char *buf, int count);
    /* Ends the sending side after what was written; reads go on. */
    void (*shutdown)(void *ctx);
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
