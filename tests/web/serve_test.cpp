// The request processing over real lwIP connections on the host: the kernel
// runs free (5 ms tick), lwIP runs on it through the OS layer, and the server
// task answers connections made by the test itself through a loop-back
// interface. Built once per front end (WEB_TEST_SOCKETS) and page store
// (WEB_TEST_FAT: a FAT volume image made from the test pages; otherwise the
// page image made from the same files).
#include "CGI_SSI.h"
#include "HttpServer.h"
#include "WebServer.h"
#include "loop_net.h"

#include "Velkor.h"
#include "VelkorHost.h"

#include "lwip/api.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/sys.h"
#include "lwip/tcp.h"
#include "lwip/timeouts.h"
#include "lwip/tcpip.h"
#if WEB_TEST_SOCKETS
#include "lwip/sockets.h"
#endif
#if WEB_TEST_FAT
#include "diskio.h"
#include "ff.h"
#else
#include "PageFs.h"
#endif

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#ifndef WEB_TEST_PAGES
#error "WEB_TEST_PAGES names the folder of the test pages"
#endif

namespace {

const std::string pageText(const char* name) {
    std::string path = std::string(WEB_TEST_PAGES) + name;
    FILE* f = fopen(path.c_str(), "rb");
    std::string s;
    if (f == nullptr) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

const char kOk[] = "HTTP/1.0 200 OK\r\n";
const char k404[] = "HTTP/1.0 404 File not found\r\n";

/* ---- the board's hooks, as the test pages use them ---- */

const char* ledsHandler(int n, char* param[], char* value[]) {
    std::string on;
    for (int i = 0; i < n; ++i) {
        if (strcmp(param[i], "led") == 0 && value[i] != nullptr) on += (on.empty() ? "" : ",") + std::string(value[i]);
    }
    snprintf(SSIgetVar("LEDS"), SSI_TEXT_SIZE, "%s", on.c_str());
    return "/LED.shtml";
}

const char* lcdHandler(int n, char* param[], char* value[]) {
    SSIgetVar("LINE0")[0] = '\0';
    SSIgetVar("LINE1")[0] = '\0';
    for (int i = 0; i < n; ++i) {
        char* line = strcmp(param[i], "line0") == 0 ? SSIgetVar("LINE0") : strcmp(param[i], "line1") == 0 ? SSIgetVar("LINE1") : nullptr;
        if (line != nullptr && value[i] != nullptr) snprintf(line, SSI_TEXT_SIZE, "%s", value[i]);
    }
    return "/LCD.shtml";
}

} // namespace

extern "C" void CGIinit(void) { CGInewHandler("/leds.cgi", ledsHandler); }
extern "C" void POSTinit(void) { POSTnewHandler("/lcd.cgi", lcdHandler); }
extern "C" void SSIinit(void) {
    SSInewVar("RTOS_ID", "Velkor", nullptr);
    SSInewVar("SHOW_LED_PAGE", "YES", nullptr);
    SSInewVar("LEDS", "", nullptr);
    SSInewVar("LINE0", "", nullptr);
    SSInewVar("LINE1", "", nullptr);
}
extern "C" char* WebPageRTOS(char* out, int room) {
    out[0] = '\0';
    (void)room;
    return out;
}

extern "C" void IdleTask(void) {
    for (;;) OShostWaitForInterrupt();
}
extern "C" void TIMcallBack(void) {}

/* ---- the FAT volume: a RAM disk holding the volume image ---- */
#if WEB_TEST_FAT
namespace {
std::vector<unsigned char> g_disk;
FATFS g_FileSys;
} // namespace

extern "C" DSTATUS disk_initialize(BYTE pdrv) { return pdrv == 0 && !g_disk.empty() ? 0 : STA_NOINIT; }
extern "C" DSTATUS disk_status(BYTE pdrv) { return disk_initialize(pdrv); }
extern "C" DRESULT disk_read(BYTE, BYTE* buff, DWORD sector, UINT count) {
    if ((static_cast<size_t>(sector) + count) * 512 > g_disk.size()) return RES_PARERR;
    memcpy(buff, g_disk.data() + static_cast<size_t>(sector) * 512, count * 512u);
    return RES_OK;
}
extern "C" DRESULT disk_write(BYTE, const BYTE*, DWORD, UINT) { return RES_WRPRT; }
extern "C" DRESULT disk_ioctl(BYTE, BYTE cmd, void* buff) {
    if (cmd == GET_SECTOR_COUNT) *static_cast<DWORD*>(buff) = static_cast<DWORD>(g_disk.size() / 512);
    if (cmd == GET_SECTOR_SIZE) *static_cast<WORD*>(buff) = 512;
    if (cmd == GET_BLOCK_SIZE) *static_cast<DWORD*>(buff) = 1;
    return RES_OK;
}
extern "C" DWORD get_fattime(void) { return 0x44CF6DAFu; }
// Only the server task reads the volume once it is mounted: the sync object
// can be a plain grant.
extern "C" void* ff_memalloc(UINT size) {
    MTXlock(G_OSmutex, -1);
    void* p = malloc(size);
    MTXunlock(G_OSmutex);
    return p;
}
extern "C" void ff_memfree(void* p) {
    MTXlock(G_OSmutex, -1);
    free(p);
    MTXunlock(G_OSmutex);
}
extern "C" int ff_cre_syncobj(BYTE, _SYNC_t* sobj) {
    *sobj = &g_FileSys;
    return 1;
}
extern "C" int ff_req_grant(_SYNC_t) { return 1; }
extern "C" void ff_rel_grant(_SYNC_t) {}
extern "C" int ff_del_syncobj(_SYNC_t) { return 1; }
#endif

namespace {

/* ---- the network: one interface whose output comes back as input ---- */

struct netif g_netif;
SemaDesc* g_ready;
volatile int g_served;

// Received packets go into pool buffers, as a driver's would: the small heap
// is for what the stack sends.
err_t loopOutput(struct netif* nif, struct pbuf* p, const ip4_addr_t*) {
    struct pbuf* q = pbuf_alloc(PBUF_RAW, p->tot_len, PBUF_POOL);
    if (q == nullptr) return ERR_MEM;
    pbuf_copy(q, p);
    if (nif->input(q, nif) != ERR_OK) pbuf_free(q);
    return ERR_OK;
}

err_t loopInit(struct netif* nif) {
    nif->name[0] = 'l';
    nif->name[1] = 'o';
    nif->output = loopOutput;
    nif->mtu = 1500;
    nif->flags = NETIF_FLAG_LINK_UP;
    return ERR_OK;
}

void stackReady(void*) {
    ip4_addr_t ip, mask, gw;
    IP4_ADDR(&ip, 192, 168, 1, 10);
    IP4_ADDR(&mask, 255, 255, 255, 0);
    IP4_ADDR(&gw, 192, 168, 1, 1);
    netif_add(&g_netif, &ip, &mask, &gw, nullptr, loopInit, tcpip_input);
    netif_set_default(&g_netif);
    netif_set_up(&g_netif);
    SEMpost(g_ready);
}

// The server loop of the server task, one connection at a time.
void serverTask() {
#if WEB_TEST_SOCKETS
    int s = lwip_socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = lwip_htons(80);
    local.sin_addr.s_addr = 0;
    lwip_bind(s, reinterpret_cast<struct sockaddr*>(&local), sizeof local);
    lwip_listen(s, WEB_LISTEN_BACKLOG);
    SEMpost(g_ready);
    for (;;) {
        struct sockaddr_in peer;
        socklen_t len = sizeof peer;
        int c = lwip_accept(s, reinterpret_cast<struct sockaddr*>(&peer), &len);
        WebserverProcess(c);
        ++g_served;
    }
#else
    struct netconn* l = netconn_new_with_proto_and_callback(NETCONN_TCP, 0, nullptr);
    netconn_bind(l, nullptr, 80);
    netconn_listen_with_backlog(l, WEB_LISTEN_BACKLOG);
    SEMpost(g_ready);
    for (;;) {
        struct netconn* c;
        if (netconn_accept(l, &c) != ERR_OK) continue;
        WebserverProcess(c);
        netconn_delete(c);
        ++g_served;
    }
#endif
}

void startSystem() {
    OSstart();
    G_OSisrTbl[0] = TIMtick;
    OShostStartTicker(5000);  // the 5 ms tick of the network images
    OSintCtrl(1);
    g_ready = SEM__open("test ready", 0);
#if WEB_TEST_FAT
    std::string image = pageText("/../volume.img");
    g_disk.assign(image.begin(), image.end());
#endif
    WebServerInit();
#if WEB_TEST_FAT
    if (f_mount(&g_FileSys, "0", 1) != FR_OK) {
        fprintf(stderr, "the test volume does not mount\n");
        exit(2);
    }
#endif
    tcpip_init(stackReady, nullptr);
    SEMwait(g_ready, -1);
    TSKcreate("HTTP server", 3, 2048, serverTask, 1);
    SEMwait(g_ready, -1);
}

// One exchange as a client: the segments written with a pause between them,
// then everything the server sends until it closes.
std::string exchange(const std::vector<std::string>& segments, int pauseTicks = 20) {
    int served = g_served;
    struct netconn* c = ln::connect();
    std::string reply;
    if (c != nullptr) {
        netconn_set_recvtimeout(c, 10000);
        for (size_t i = 0; i < segments.size(); ++i) {
            if (i > 0) TSKsleep(pauseTicks);
            if (!segments[i].empty()) netconn_write(c, segments[i].data(), segments[i].size(), NETCONN_COPY);
        }
        struct netbuf* nb;
        err_t end;
        while ((end = netconn_recv(c, &nb)) == ERR_OK) {
            void* data;
            u16_t len;
            do {
                netbuf_data(nb, &data, &len);
                reply.append(static_cast<const char*>(data), len);
            } while (netbuf_next(nb) >= 0);
            netbuf_delete(nb);
        }
        // The server closes in order: a reset could cost a client its reply.
        EXPECT_EQ(end, ERR_CLSD) << "the connection ended with error " << static_cast<int>(end);
        netconn_close(c);
        netconn_delete(c);
    } else {
        ADD_FAILURE() << "no connection";
    }
    // The server is done when it comes back to accept.
    for (int i = 0; i < 2000 && g_served == served; ++i) TSKsleep(1);
    EXPECT_NE(g_served, served) << "the server did not finish the connection";
#if !WEB_TEST_FAT
    EXPECT_EQ(webfs::fs_in_use(), 0);
#endif
    return reply;
}

std::string get(const std::string& uri) { return exchange({"GET " + uri + " HTTP/1.1\r\nHost: board\r\n\r\n"}); }

std::string body(const std::string& reply) {
    size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

std::string postHead(const std::string& uri, size_t length) {
    return "POST " + uri + " HTTP/1.1\r\nHost: board\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

class Serve : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool started = false;
        if (!started) startSystem();
        started = true;
    }
};

TEST_F(Serve, RootGivesTheDefaultPageExpanded) {
    std::string r = get("/");
    EXPECT_EQ(r.rfind(kOk, 0), 0u) << r;
    EXPECT_NE(r.find("<!--#echo var=\"RTOS_ID\" -->Velkor Webserver Demo"), std::string::npos) << r;
    EXPECT_NE(r.find("<a href=\"/LED.shtml\">LED Control</a>"), std::string::npos) << r;
}

TEST_F(Serve, CgiQueryGivesItsPage) {
    std::string r = get("/leds.cgi?led=1&led=4");
    EXPECT_EQ(r.rfind(kOk, 0), 0u) << r;
    EXPECT_NE(r.find("LEDs on: <!--#echo var=\"LEDS\" -->1,4</body>"), std::string::npos) << r;
}

TEST_F(Serve, PostBodyInOneOrTwoSegments) {
    const std::string form = "line0=hello+world%21&line1=x";
    std::string expect = "Line 0: <!--#echo var=\"LINE0\" -->hello world!|Line 1: <!--#echo var=\"LINE1\" -->x";
    std::string r = exchange({postHead("/lcd.cgi", form.size()) + form});
    EXPECT_NE(r.find(expect), std::string::npos) << r;
    // A browser sends the body after the header, in a segment of its own.
    SSIgetVar("LINE0")[0] = '\0';
    r = exchange({postHead("/lcd.cgi", form.size()), form});
    EXPECT_NE(r.find(expect), std::string::npos) << r;
    r = exchange({postHead("/lcd.cgi", form.size()), form.substr(0, 9), form.substr(9)});
    EXPECT_NE(r.find(expect), std::string::npos) << r;
    // Bytes after the declared body do not cost the reply.
    r = exchange({postHead("/lcd.cgi", form.size()) + form + "\r\n"});
    EXPECT_NE(r.find(expect), std::string::npos) << r;
}

TEST_F(Serve, PostWithoutBody) {
    SSInewVar("LINE0", "before", nullptr);
    EXPECT_EQ(exchange({"POST /lcd.cgi"}), pageText("/404.html"));
    EXPECT_EQ(exchange({"POST /lcd.cgi HTTP/1.1\r\nHost: board\r\n\r\n"}), pageText("/404.html"));
    EXPECT_STREQ(SSIgetVar("LINE0"), "before");
    std::string r = exchange({postHead("/lcd.cgi", 0)});
    EXPECT_NE(r.find("Line 0: <!--#echo var=\"LINE0\" -->|"), std::string::npos) << r;
}

TEST_F(Serve, UnservedVerbsGetTheNotFoundPage) {
    const std::string notFound = pageText("/404.html");
    ASSERT_EQ(notFound.rfind(k404, 0), 0u);
    for (const char* verb : {"HEAD", "PUT", "DELETE", "OPTIONS", "get", "BREW"}) {
        EXPECT_EQ(exchange({std::string(verb) + " /default.shtml HTTP/1.1\r\n\r\n"}), notFound) << verb;
    }
}

TEST_F(Serve, UnsafeNamesAreRefused) {
    EXPECT_EQ(body(get("/x")), "secret\r\n");
    const std::string notFound = pageText("/404.html");
    for (const char* uri : {"/../x", "0:x", "0:/x", "\\x", "/images/../x", "x"}) {
        EXPECT_EQ(get(uri), notFound) << uri;
    }
}

TEST_F(Serve, LargestSsiPage) {
    const std::string page = pageText("/big.shtml");
    ASSERT_EQ(page.size(), static_cast<size_t>(WEB_PAGE_IN_SIZE - 1));
    testing::internal::CaptureStdout();
    std::string r = get("/big.shtml");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "httpserver_netcomm: File too big for g_PageInBuf\n");
    // The page with the one echo expanded.
    std::string expect = page;
    expect.insert(expect.find("-->") + 3, "Velkor");
    EXPECT_EQ(r, expect);
}

TEST_F(Serve, FilesAreCopiedWhole) {
    EXPECT_EQ(get("/blob.bin"), pageText("/blob.bin"));
    EXPECT_EQ(get("/plain.txt"), pageText("/plain.txt"));
}

TEST_F(Serve, IncludeReadsFromTheStore) {
    EXPECT_EQ(body(get("/inc.shtml")), "[<!--#include virtual=\"/part.txt\" -->included part]\r\n");
}

// FAT names match in any case, and so do the SSI marks there.
TEST_F(Serve, SsiMarkFollowsTheStoreLetterCase) {
    std::string r = body(get("/UPPER.SHTML"));
#if WEB_TEST_FAT
    EXPECT_EQ(r, "<!--#echo var=\"RTOS_ID\" -->Velkor\r\n");
    EXPECT_EQ(body(get("/upper.shtml")), r);
#else
    EXPECT_EQ(r, "<!--#echo var=\"RTOS_ID\" -->\r\n");
    EXPECT_EQ(get("/upper.shtml"), pageText("/404.html"));
#endif
}

TEST_F(Serve, OverlongRequestIsCutAndAnswered) {
    // 9000 bytes of header: the first 8191 are looked at and the page is sent.
    std::string r = exchange({"GET /plain.txt HTTP/1.1\r\nX-Pad: " + std::string(9000, 'p') + "\r\n\r\n"});
    EXPECT_EQ(r, pageText("/plain.txt"));
    EXPECT_EQ(body(get("/x")), "secret\r\n");  // and the server goes on
}

// A client on lwIP's raw interface, living in the stack's thread: it takes
// none of the netconns, which the server's side needs every one of. It sends
// its lines one every gapMs (a trickle, or a whole request in one line)
// while the test's own client is served.
struct RawClient {
    struct tcp_pcb* pcb = nullptr;
    std::vector<std::string> lines;
    u32_t gapMs = 0;
    size_t sent = 0;
    volatile bool ended = false;  // closed or reset by the server
    bool squeeze = false;         // takes every free connection of the stack once it has closed
    std::string received;
};

// Takes every connection the stack can give, which makes it reclaim those of
// closed exchanges, and gives them back. With givenTwice, tells whether one
// of them was given twice.
void takeEveryConnection(void* givenTwice) {
    std::vector<struct tcp_pcb*> taken;
    while (struct tcp_pcb* pcb = tcp_new()) taken.push_back(pcb);
    if (givenTwice != nullptr) {
        std::vector<struct tcp_pcb*> sorted = taken;
        std::sort(sorted.begin(), sorted.end());
        *static_cast<bool*>(givenTwice) = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
    }
    for (struct tcp_pcb* pcb : taken) tcp_close(pcb);
}

// The client's end leaves when the stack is done with the segment that
// brought the server's: the connections are taken once that end is queued.
void takeEveryConnectionAfterTheEnd(void*) { tcpip_try_callback(takeEveryConnection, nullptr); }

err_t rawReceived(void* arg, struct tcp_pcb* pcb, struct pbuf* p, err_t) {
    auto* c = static_cast<RawClient*>(arg);
    if (p == nullptr) {
        tcp_arg(pcb, nullptr);
        tcp_close(pcb);
        c->pcb = nullptr;
        c->ended = true;
        if (c->squeeze) tcpip_try_callback(takeEveryConnectionAfterTheEnd, nullptr);
        return ERR_OK;
    }
    for (struct pbuf* q = p; q != nullptr; q = q->next) c->received.append(static_cast<const char*>(q->payload), q->len);
    tcp_recved(pcb, p->tot_len);
    pbuf_free(p);
    return ERR_OK;
}

void rawError(void* arg, err_t) {
    if (auto* c = static_cast<RawClient*>(arg)) {
        c->pcb = nullptr;
        c->ended = true;
    }
}

void rawTrickle(void* arg) {
    auto* c = static_cast<RawClient*>(arg);
    if (c->pcb == nullptr || c->sent == c->lines.size()) return;
    const std::string& line = c->lines[c->sent];
    if (tcp_write(c->pcb, line.data(), static_cast<u16_t>(line.size()), TCP_WRITE_FLAG_COPY) != ERR_OK) return;
    tcp_output(c->pcb);
    ++c->sent;
    sys_timeout(c->gapMs, rawTrickle, c);
}

err_t rawConnected(void* arg, struct tcp_pcb*, err_t) {
    rawTrickle(arg);
    return ERR_OK;
}

void rawOpen(void* arg) {
    auto* c = static_cast<RawClient*>(arg);
    c->pcb = tcp_new();
    tcp_arg(c->pcb, c);
    tcp_recv(c->pcb, rawReceived);
    tcp_err(c->pcb, rawError);
    ip_addr_t server;
    IP_ADDR4(&server, 192, 168, 1, 10);
    tcp_connect(c->pcb, &server, 80, rawConnected);
}

void rawForget(void* arg) {
    auto* c = static_cast<RawClient*>(arg);
    sys_untimeout(rawTrickle, c);
    if (c->pcb != nullptr) {
        tcp_arg(c->pcb, nullptr);
        tcp_abort(c->pcb);
        c->pcb = nullptr;
    }
    c->ended = true;
}

// Runs fn in the stack's thread and waits for it.
void inStack(void (*fn)(void*), void* c) {
    SemaDesc* done = SEM__open(nullptr, 0);
    struct Call {
        void (*fn)(void*);
        void* c;
        SemaDesc* done;
    } call{fn, c, done};
    tcpip_callback([](void* a) {
        auto* k = static_cast<Call*>(a);
        k->fn(k->c);
        SEMpost(k->done);
    }, &call);
    SEMwait(done, -1);
}

u32_t msToGet(const char* uri, std::string& reply) {
    u32_t start = sys_now();
    reply = body(get(uri));
    return sys_now() - start;
}

// A client that sends nothing, and one that trickles its header for ten
// seconds, hold the one server task only for the first-byte wait and the
// head's time: a client behind them is answered soon.
TEST_F(Serve, IdleAndTricklingClientsDoNotHoldTheServer) {
    struct Case {
        const char* what;
        int lines;
        u32_t answeredWithinMs;
    };
    const Case cases[] = {
        {"silent", 0, WEB_FIRST_BYTE_MS + 1000},
        {"trickling", 50, WEB_HEAD_TIME_MS + 2000},
    };
    for (const Case& k : cases) {
        RawClient slow;
        for (int i = 0; i < k.lines; ++i) slow.lines.push_back(i == 0 ? "GET /x HTTP/1.1\r\n" : "X-Slow: " + std::to_string(i) + "\r\n");
        slow.gapMs = 200;
        inStack(rawOpen, &slow);
        TSKsleep(10);  // the server takes it first
        std::string reply;
        EXPECT_LT(msToGet("/x", reply), k.answeredWithinMs) << k.what;
        EXPECT_EQ(reply, "secret\r\n") << k.what;
        for (int i = 0; i < 2000 && !slow.ended; ++i) TSKsleep(1);
        EXPECT_TRUE(slow.ended) << k.what << ": still held";
        inStack(rawForget, &slow);
        // The silent one is closed with no reply, the trickler answered with
        // what it had sent by then.
        EXPECT_EQ(body(slow.received), k.lines == 0 ? "" : "secret\r\n") << k.what;
    }
}

// A client that closes as soon as the server has ended, while the stack is
// short of connections: the stack reclaims those of closed exchanges then,
// and the server's own close must not give its connection back a second time.
TEST_F(Serve, ClientClosingAtTheEndWhileTheStackIsShortOfConnections) {
    for (int i = 0; i < 3; ++i) {
        RawClient c;
        c.lines = {"GET /x HTTP/1.1\r\n\r\n"};
        c.squeeze = true;
        const int served = g_served;
        inStack(rawOpen, &c);
        for (int t = 0; t < 2000 && (g_served == served || !c.ended); ++t) TSKsleep(1);
        ASSERT_NE(g_served, served) << "the server did not finish the connection";
        EXPECT_EQ(body(c.received), "secret\r\n");
        inStack(rawForget, &c);
        bool givenTwice = true;
        inStack(takeEveryConnection, &givenTwice);
        EXPECT_FALSE(givenTwice) << i;
    }
    EXPECT_EQ(body(get("/x")), "secret\r\n");
}

TEST_F(Serve, ManyRequestsInARow) {
    for (int i = 0; i < 40; ++i) ASSERT_EQ(body(get("/x")), "secret\r\n") << i;
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
