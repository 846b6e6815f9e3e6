/* HTTP request processing: answers one accepted connection and closes it.
 *
 * One request per connection. The server writes no header of its own: every
 * page file carries its status line and headers, and closing the connection
 * ends the response. GET and POST are served; every other verb, and every
 * request that cannot be served, gets the file "/404.html".
 *
 * The request is read until the blank line that ends its header and then up
 * to the body length it declares, bounded by the 8191-byte request buffer and
 * by time: its first byte has WEB_FIRST_BYTE_MS from the accept, its whole
 * head WEB_HEAD_TIME_MS from when the server turns to it (the accept, for a
 * connection served alone) and its body WEB_BODY_TIME_MS from the end of the
 * head. A request that is not complete by then is taken as it
 * is; a connection that sent nothing is closed without a reply. Page names
 * are checked before any store sees them.
 *
 * WebserverRun is the serving loop of the one server task over a listener:
 * it takes the connections off the stack's queue as they come and keeps up
 * to WEB_WAITING_MAX of them waiting, in the order they came. A waiting
 * connection that has sent nothing yet is only looked at while others wait
 * and goes to the back; a connection being served whose data stops for
 * WEB_SLICE_MS while a waiting one has data is taken as it is then. So a
 * silent or slow client costs the others a look, or one slice, instead of
 * its deadlines.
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
#define WEB_FIRST_BYTE_MS 300  /* from the accept to its first byte */
#define WEB_HEAD_TIME_MS 1000  /* from the accept to the end of the head */
#define WEB_BODY_TIME_MS 1000  /* from the end of the head to the end of the body */
/* The longest wait on one connection while others wait; the look at a
 * waiting one (a time-out of 1 ms is one try on the 5-ms tick); and the look
 * after a whole round of looks found nothing (one tick). */
#define WEB_SLICE_MS 20
#define WEB_LOOK_MS 1
#define WEB_ROUND_WAIT_MS 5
/* Accepted connections waiting beside the one being served. The netconns
 * (lwipopts.h) are the listener's, the one being served, the waiting ones
 * and WEB_NETCONN_SPARE for connections the stack has admitted beyond them,
 * queued until the server takes them (those their clients reset there
 * included: they hold a netconn until then). */
#define WEB_WAITING_MAX 6
#define WEB_NETCONN_SPARE 3
#define WEB_NETCONNS (1 + 1 + WEB_WAITING_MAX + WEB_NETCONN_SPARE)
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

#define WEB_READ_NONE (-2) /* a read that timed out */

/* The connection as the request processing sees it. */
typedef struct WebConn {
    void *ctx;
    /* Bytes read (> 0); 0 when the peer closed its side; WEB_READ_NONE when
     * nothing came within the time-out; -1 on an error. */
    int (*read)(void *ctx, char *buf, int count);
    /* Non-zero when all count bytes were handed to the stack. */
    int (*write)(void *ctx, const char *buf, int count);
    void (*close)(void *ctx);
    /* Sets the time-out of later reads (ms > 0). */
    void (*setTimeout)(void *ctx, int ms);
    /* A millisecond clock; it may wrap. */
    unsigned (*now)(void *ctx);
} WebConn;

/* The request processing over one connection, accepted just now, with no
 * other waiting. A read error before the first byte closes the connection
 * without a reply. */
void WebserverServe(const WebConn *conn);

/* The listening endpoint as the serving loop sees it. */
typedef struct WebListener {
    void *ctx;
    /* Takes the next connection off the stack's queue into conn: wait < 0
     * waits for one, otherwise only one already there is taken. Non-zero
     * when one came. */
    int (*accept)(void *ctx, WebConn *conn, int wait);
    /* Non-zero when a connection it gave has been reset by its client. */
    int (*gone)(void *ctx, const WebConn *conn);
    /* Non-zero when data has come for a connection it gave and not been read
     * yet; a hint, looked at without taking anything. */
    int (*ready)(void *ctx, const WebConn *conn);
} WebListener;

/* Serves the connections of the listener for ever; each connection's close
 * gives it back whole. */
void WebserverRun(const WebListener *listener);

#ifdef __cplusplus
}

struct netconn;
/* The front ends, each in the builds that have it: the socket front end takes
 * the descriptor that lwip_accept returned, the netconn front end the accepted
 * netconn, which its caller deletes afterwards. */
void WebserverProcess(int socket);
void WebserverProcess(struct netconn *conn);
/* The serving loop over the front end's listening endpoint, for ever. */
void WebserverServeAll(int socket);
void WebserverServeAll(struct netconn *conn);
#endif

#endif
