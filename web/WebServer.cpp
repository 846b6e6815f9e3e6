// HTTP request processing, the same for both front ends and both page
// stores: read, verb, URI, default page, dispatch, reply, close. The front
// ends adapt their connection to WebConn, the stores implement PageStore.h.
#include "WebServer.h"

#include "CGI_SSI.h"
#include "HttpHead.h"
#include "PageStore.h"
#include "WebConsole.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

struct VerbEntry {
    const char* Text;  // with its trailing blank
    uint8_t Id;
};

constexpr uint8_t kGet = 0;
constexpr uint8_t kPost = 2;
constexpr int kNoVerb = -1;

const VerbEntry g_MyVerbs[] = {
    {"GET ", 0}, {"HEAD ", 1},    {"POST ", 2},    {"PUT ", 3},   {"DELETE ", 4},
    {"TRACE ", 5}, {"OPTIONS ", 6}, {"CONNECT ", 7}, {"PATCH ", 8},
};

// Static: the server task's stack holds only the exchange and a few locals.
char g_RqstBuf[WEB_RQST_SIZE];
char g_PageInBuf[WEB_PAGE_IN_SIZE];
char g_PageOutBuf[WEB_PAGE_OUT_SIZE];

constexpr char kDefaultHtml[] = "/default.html";
constexpr char kDefaultShtml[] = "/default.shtml";
constexpr char kNotFound[] = "/404.html";

class Server;

// One connection from its request to its close.
struct Exchange {
    const WebConn* conn;
    int length;        // bytes of the request in g_RqstBuf
    int verb;          // verb id, or kNoVerb
    char* uri;         // inside g_RqstBuf; null: no URI
    char* rest;        // after the blank that ended the URI; null: none
    char* page;        // the name to open: the URI or defaultName
    char defaultName[sizeof kDefaultShtml];
    PageFile* file;    // the page being sent
    const char* fileName;
    bool writeFailed;  // the peer is gone: nothing more is written
    bool unread;       // the peer may have sent more than was read
    int timeout;       // the receive time-out set last; 0: none yet
    Server* server;    // the serving loop, when others may wait; null: none can
};

// Connections waiting for the server task besides the one in x: it takes
// those the stack has queued first. 0 for a connection served alone.
int othersWaiting(Exchange& x);
// Whether one of them has data to be served.
bool othersReady(Exchange& x);

/* ---- read ---- */

// A span of time on the connection's clock.
struct Budget {
    const WebConn* conn;
    uint32_t end;

    Budget(const WebConn* c, int ms) : Budget(c, c->now(c->ctx), ms) {}
    Budget(const WebConn* c, uint32_t from, int ms) : conn(c), end(from + static_cast<uint32_t>(ms)) {}
    // Milliseconds left, 0 once it is over.
    int left() const {
        int32_t d = static_cast<int32_t>(end - conn->now(conn->ctx));
        return d > 0 ? d : 0;
    }
};

// One read that waits at most wait ms; a wait that is over reads nothing
// (a time-out of 0 would mean no limit to the stack). The time-out is set
// only when it changes: on a socket, setting it is a call into the stack.
int readFor(Exchange& x, char* buf, int count, int wait) {
    if (wait <= 0) return -1;
    if (wait != x.timeout) {
        x.conn->setTimeout(x.conn->ctx, wait);
        x.timeout = wait;
    }
    return x.conn->read(x.conn->ctx, buf, count);
}

// Reads, after the x.length bytes already there, until the header is
// complete and then up to the declared body length, or until the buffer is
// full, the peer closes, a read fails or the time of the head or the body is
// over. The head's time runs from start, the first byte's from the accept.
// While others wait, a connection whose data stops for a slice is taken as
// it is then. False when not one byte came before that.
bool stepRead(Exchange& x, uint32_t acceptedAt, uint32_t start) {
    const int max = WEB_RQST_SIZE - 1;
    int want = max;
    bool headDone = false;
    int scanned = 0;  // bytes looked at for the end of the head
    Budget deadline(x.conn, start, WEB_HEAD_TIME_MS);
    const Budget firstByte(x.conn, acceptedAt, WEB_FIRST_BYTE_MS);
    g_RqstBuf[x.length] = '\0';
    while (x.length < want) {
        // The header can only have ended in a piece that holds a line end.
        if (!headDone && x.length > scanned) {
            const char* fresh = g_RqstBuf + scanned;
            const size_t n = static_cast<size_t>(x.length - scanned);
            scanned = x.length;
            if (memchr(fresh, '\n', n) == nullptr) continue;
            HttpHead head = HTTPscanHead(g_RqstBuf, static_cast<size_t>(x.length));
            if (head.bodyStart == nullptr) continue;
            headDone = true;
            deadline = Budget(x.conn, WEB_BODY_TIME_MS);
            long bodyAt = head.bodyStart - g_RqstBuf;
            // A body that is not declared, or could never fit, is not waited for.
            if (head.length >= 0 && head.length <= max - bodyAt) {
                want = static_cast<int>(bodyAt + head.length);
            } else {
                want = x.length;
                x.unread = head.length != HTTP_NO_LENGTH;
            }
            continue;
        }
        int wait = deadline.left();
        if (x.length == 0 && firstByte.left() < wait) wait = firstByte.left();
        if (x.server != nullptr && wait > WEB_SLICE_MS) wait = WEB_SLICE_MS;
        int n = readFor(x, g_RqstBuf + x.length, want - x.length, wait);
        if (n == WEB_READ_NONE && x.server != nullptr && x.length > 0) {
            // It has shown it is slow: while another has data it gets no more.
            if (othersReady(x)) {
                x.unread = true;
                break;
            }
            continue;
        }
        if (n < 0 && x.length == 0) return false;
        if (n <= 0) break;
        x.length += n;
        g_RqstBuf[x.length] = '\0';
    }
    if (x.length == max) x.unread = true;
    return true;
}

/* ---- parse ---- */

void stepVerb(Exchange& x) {
    x.verb = kNoVerb;
    for (const VerbEntry& v : g_MyVerbs) {
        if (strncmp(g_RqstBuf, v.Text, strlen(v.Text)) == 0) {
            x.verb = v.Id;
            return;
        }
    }
}

// The URI runs from the first non-blank after the first blank to the next
// blank, which becomes its terminator; a query stays part of it.
void stepUri(Exchange& x) {
    x.uri = nullptr;
    x.rest = nullptr;
    char* p = strchr(g_RqstBuf, ' ');
    if (p == nullptr) return;
    while (*p == ' ') ++p;
    x.uri = p;
    char* blank = strchr(p, ' ');
    if (blank != nullptr) {
        *blank = '\0';
        x.rest = blank + 1;
    }
}

void stepDefaultPage(Exchange& x) {
    x.page = x.uri;
    if (strcmp(x.uri, "/") != 0) return;
    const char* name = kDefaultShtml;
    if (PageFile* f = PageOpen(kDefaultHtml)) {
        PageClose(f);
        name = kDefaultHtml;
    }
    // A writable copy: CGIprocess may cut the name it is given.
    strcpy(x.defaultName, name);
    x.page = x.defaultName;
}

// Names that could leave the store's root or name a drive never reach it.
void openPage(Exchange& x, const char* name) {
    if (name == nullptr || !PageNameSafe(name)) return;
    x.file = PageOpen(name);
    if (x.file != nullptr) x.fileName = name;
}

// GET opens the name, else asks the CGI handlers; POST asks the POST
// handlers and never opens its own name.
void stepDispatch(Exchange& x) {
    if (x.verb == kGet) {
        openPage(x, x.page);
        if (x.file == nullptr) openPage(x, CGIprocess(x.page));
    } else if (x.verb == kPost && x.rest != nullptr) {
        openPage(x, POSTprocess(x.page, x.rest));
    }
}

/* ---- reply ---- */

void send(Exchange& x, const char* buf, int n) {
    if (x.writeFailed || n <= 0) return;
    if (!x.conn->write(x.conn->ctx, buf, n)) x.writeFailed = true;
}

// Copies the file in pieces of the output buffer; stops at the end of the
// file or at the first write that fails.
void copyFile(Exchange& x) {
    for (;;) {
        int n = PageRead(x.file, g_PageOutBuf, WEB_PAGE_OUT_SIZE);
        if (n <= 0) break;
        send(x, g_PageOutBuf, n);
        if (x.writeFailed) break;
        othersWaiting(x);  // what reset meanwhile in the stack's queue is given back
    }
}

bool containsMark(const char* name, const char* mark) {
    if (!PageNamesCaseless()) return strstr(name, mark) != nullptr;
    size_t m = strlen(mark);
    for (; *name != '\0'; ++name) {
        size_t i = 0;
        while (i < m && name[i] != '\0' &&
               (name[i] == mark[i] || (name[i] >= 'A' && name[i] <= 'Z' && name[i] - 'A' + 'a' == mark[i]))) {
            ++i;
        }
        if (i == m) return true;
    }
    return false;
}

bool isSsiPage(const char* name) { return containsMark(name, ".shtm") || containsMark(name, ".stm"); }

// An SSI page is read in one piece, expanded and sent in one write. False when
// the expansion is empty.
bool sendSsiPage(Exchange& x) {
    SSIvarUpdate();
    int n = PageRead(x.file, g_PageInBuf, WEB_PAGE_IN_SIZE - 1);
    if (n < 0) n = 0;
    if (n == WEB_PAGE_IN_SIZE - 1) {
        WEBconsoleLock();
        puts("httpserver_netcomm: File too big for g_PageInBuf");
        WEBconsoleUnlock();
    }
    g_PageInBuf[n] = '\0';
    int len = SSIexpand(g_PageOutBuf, WEB_PAGE_OUT_SIZE, g_PageInBuf);
    if (len <= 0) return false;
    send(x, g_PageOutBuf, len);
    return true;
}

void stepReply(Exchange& x) {
    if (x.file != nullptr) {
        // Decided by the file's own name: a FAT alias hides the mark.
        if (!isSsiPage(PageFileName(x.file, x.fileName))) {
            copyFile(x);
            return;
        }
        if (sendSsiPage(x)) return;
        PageClose(x.file);
        x.file = nullptr;
    }
    openPage(x, kNotFound);
    if (x.file != nullptr) copyFile(x);
}

// Drops what is left of the request, so that the close is an orderly one.
// A peer that is gone has nothing left worth waiting for, and one that keeps
// sending is cut off after the drain's own time.
void stepDrain(Exchange& x) {
    if (x.writeFailed) return;
    const Budget drain(x.conn, WEB_DRAIN_TIME_MS);
    // While another has data, only what has already come is dropped.
    const int gap = x.unread && !othersReady(x) ? WEB_DRAIN_TIMEOUT_MS : WEB_DRAIN_POLL_MS;
    for (int dropped = 0; dropped < WEB_DRAIN_MAX;) {
        int left = drain.left();
        int n = readFor(x, g_PageOutBuf, WEB_PAGE_OUT_SIZE, left < gap ? left : gap);
        if (n <= 0) break;
        dropped += n;
    }
}

void stepCloseFile(Exchange& x) {
    if (x.file != nullptr) PageClose(x.file);
    x.file = nullptr;
}

// The steps after the first piece of the request (x.length bytes, or none
// yet): read the rest, answer, close.
void serve(Exchange& x, uint32_t acceptedAt, uint32_t start) {
    if (stepRead(x, acceptedAt, start)) {
        stepVerb(x);
        stepUri(x);
        if (x.verb != kNoVerb && x.uri != nullptr) {
            stepDefaultPage(x);
            stepDispatch(x);
        }
        stepReply(x);
        stepCloseFile(x);  // given back before what is left is dropped
        stepDrain(x);
    }
    x.conn->close(x.conn->ctx);
}

/* ---- the serving loop ---- */

// The connections taken off the stack's queue and not yet served, oldest
// first.
class Server {
public:
    [[noreturn]] void run(const WebListener* listener) {
        listener_ = listener;
        int silent = 0;  // looks in a row that found nothing
        for (;;) {
            if (collect() == 0) {
                WebConn& slot = held_[first_].conn;
                if (listener_->accept(listener_->ctx, &slot, -1)) add(slot);
                continue;
            }
            Held h = held_[first_];
            first_ = (first_ + 1) % WEB_WAITING_MAX;
            --count_;
            // A silent connection is only looked at and goes to the back;
            // once a whole round of looks has found nothing, the next one
            // waits a tick.
            const Budget firstByte(&h.conn, h.acceptedAt, WEB_FIRST_BYTE_MS);
            int wait = silent > count_ ? WEB_ROUND_WAIT_MS : WEB_LOOK_MS;
            if (wait > firstByte.left()) wait = firstByte.left() > WEB_LOOK_MS ? firstByte.left() : WEB_LOOK_MS;
            Exchange x{};
            x.conn = &h.conn;
            x.timeout = h.timeout;
            x.server = this;
            const int n = readFor(x, g_RqstBuf, WEB_RQST_SIZE - 1, wait);
            if (n == WEB_READ_NONE && firstByte.left() > 0) {
                h.timeout = x.timeout;
                held_[(first_ + count_) % WEB_WAITING_MAX] = h;
                ++count_;
                ++silent;
                continue;
            }
            silent = 0;
            if (n < 0) {
                h.conn.close(h.conn.ctx);  // gone, or silent for its first byte's time
                continue;
            }
            x.length = n;
            serve(x, h.acceptedAt, h.conn.now(h.conn.ctx));
        }
    }

    // Takes what the stack has queued, as far as there is room; the number
    // of connections waiting then.
    int collect() {
        if (count_ == WEB_WAITING_MAX) sweep();
        while (count_ < WEB_WAITING_MAX) {
            WebConn& slot = held_[(first_ + count_) % WEB_WAITING_MAX].conn;
            if (!listener_->accept(listener_->ctx, &slot, 0)) break;
            add(slot);
        }
        return count_;
    }

    // Whether a waiting connection has data (what the stack has queued
    // taken first).
    bool anyReady() {
        collect();
        for (int i = 0; i < count_; ++i) {
            if (listener_->ready(listener_->ctx, &held_[(first_ + i) % WEB_WAITING_MAX].conn)) return true;
        }
        return false;
    }

private:
    struct Held {
        WebConn conn;
        uint32_t acceptedAt;
        int timeout;  // the receive time-out set last; 0: none yet
    };

    // The connection just accepted into the next free place.
    void add(const WebConn& c) {
        Held& h = held_[(first_ + count_) % WEB_WAITING_MAX];
        h.conn = c;
        h.acceptedAt = c.now(c.ctx);
        h.timeout = 0;
        ++count_;
    }

    // With every place taken, the stack's queue is not emptied: what its
    // clients reset there holds its netconn until a place is free. Those
    // that were reset while they waited here are given back to make room,
    // keeping the order of the others; at most once a slice.
    void sweep() {
        const uint32_t now = held_[first_].conn.now(held_[first_].conn.ctx);
        if (static_cast<int32_t>(now - lastSweep_) < WEB_SLICE_MS) return;
        lastSweep_ = now;
        int kept = 0;
        for (int i = 0; i < count_; ++i) {
            Held& h = held_[(first_ + i) % WEB_WAITING_MAX];
            if (listener_->gone(listener_->ctx, &h.conn)) {
                h.conn.close(h.conn.ctx);
                continue;
            }
            if (kept != i) held_[(first_ + kept) % WEB_WAITING_MAX] = h;
            ++kept;
        }
        count_ = kept;
    }

    const WebListener* listener_ = nullptr;
    Held held_[WEB_WAITING_MAX] = {};
    int first_ = 0;
    int count_ = 0;
    uint32_t lastSweep_ = 0;
};

// Static: the server task's stack holds only the exchange and a few locals.
Server g_Server;

int othersWaiting(Exchange& x) { return x.server != nullptr ? x.server->collect() : 0; }

bool othersReady(Exchange& x) { return x.server != nullptr && x.server->anyReady(); }

} // namespace

extern "C" void WebserverServe(const WebConn* conn) {
    Exchange x{};
    x.conn = conn;
    const uint32_t accepted = conn->now(conn->ctx);  // the connection was just accepted
    serve(x, accepted, accepted);
}

extern "C" void WebserverRun(const WebListener* listener) { g_Server.run(listener); }
