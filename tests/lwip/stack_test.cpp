// lwIP on the kernel through the OS layer of the build: "tcpip_thread" starts
// at its configured level, and a TCP exchange completes over netconn and, in
// socket builds, over BSD sockets, between two ends of one lwIP instance.
// The test body is the client; a server thread of the layer answers.
#include "harness.h"
#include "stack.h"

#include "VelkorHost.h"

#include "lwip/api.h"
#include "lwip/tcpip.h"
#if LWIP_SOCKET
#include "lwip/sockets.h"
#endif

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <string>

namespace {

constexpr u16_t kPort = 80;
constexpr char kRequest[] = "GET /index.html HTTP/1.0\r\n\r\n";
constexpr int kReplySize = 10000;  // several windows: the sender waits for acknowledgements

char g_reply[kReplySize];
char g_request[256];
volatile int g_requestLen = -1;
volatile bool g_served;
volatile bool g_listening;

// The client connects only once the server listens (a SYN before that is reset).
void waitForListener() {
    while (!g_listening) lt::sleepTicks(1);
}

void fillReply() {
    for (int i = 0; i < kReplySize; ++i) g_reply[i] = static_cast<char>('a' + i % 26);
}

// The level "tcpip_thread" gets from the configuration in this flavour.
constexpr int32_t kTcpipLevel = lt::kNative ? TCPIP_THREAD_PRIO : 3 - TCPIP_THREAD_PRIO;
constexpr int32_t kServerLevel = 3;  // below "tcpip_thread", as the web server runs

void startNetwork() {
    lt::startKernel();
    fillReply();
    lt::startStack();
    lt::attachWire();
}

void netconnServer(void*) {
    struct netconn* listener = netconn_new_with_proto_and_callback(NETCONN_TCP, 0, nullptr);
    if (listener == nullptr || netconn_bind(listener, nullptr, kPort) != ERR_OK) return;
    netconn_listen_with_backlog(listener, 255);
    g_listening = true;
    struct netconn* conn = nullptr;
    if (netconn_accept(listener, &conn) == ERR_OK) {
        struct netbuf* in = nullptr;
        if (netconn_recv(conn, &in) == ERR_OK) {
            g_requestLen = pbuf_copy_partial(in->p, g_request, sizeof g_request - 1, 0);
            netconn_write_partly(conn, g_reply, kReplySize, NETCONN_COPY, nullptr);
        }
        netconn_close(conn);
        netbuf_delete(in);
        netconn_delete(conn);
    }
    netconn_close(listener);
    netconn_delete(listener);
    g_served = true;
}

} // namespace

TEST(Stack, TcpipInitStartsTheThreadAtItsConfiguredLevel) {
    lt::startKernel();
    const lt::TcpipThread t = lt::startStack();
    EXPECT_STREQ(t.name, "tcpip_thread");
    EXPECT_EQ(t.level, kTcpipLevel);
}

namespace {

// The client side of the netconn exchange; what it received lands in g_got.
// No heap use on the way (free-running ticks may preempt it anywhere).
char g_got[kReplySize + 1];
struct ClientRun {
    err_t connect = ERR_VAL;
    err_t write = ERR_VAL;
    err_t end = ERR_VAL;
    int received = 0;
};

ClientRun netconnClient() {
    ClientRun run;
    struct netconn* conn = netconn_new(NETCONN_TCP);
    if (conn == nullptr) return run;
    if (netconn_bind(conn, &lt::g_clientAddr, 0) == ERR_OK) run.connect = netconn_connect(conn, &lt::g_serverAddr, kPort);
    if (run.connect == ERR_OK) run.write = netconn_write(conn, kRequest, sizeof kRequest - 1, NETCONN_COPY);
    struct netbuf* in = nullptr;
    while (run.write == ERR_OK && (run.end = netconn_recv(conn, &in)) == ERR_OK) {
        void* data;
        u16_t len;
        do {
            netbuf_data(in, &data, &len);
            const int room = static_cast<int>(sizeof g_got) - run.received;
            const int n = len < room ? len : room;
            memcpy(g_got + run.received, data, static_cast<size_t>(n));
            run.received += n;
        } while (netbuf_next(in) >= 0);
        netbuf_delete(in);
    }
    netconn_close(conn);
    netconn_delete(conn);
    return run;
}

void expectServed(const ClientRun& run) {
    EXPECT_EQ(run.connect, ERR_OK);
    EXPECT_EQ(run.write, ERR_OK);
    EXPECT_EQ(run.end, ERR_CLSD);  // the server closed after its reply
    EXPECT_EQ(std::string(g_request, g_requestLen > 0 ? g_requestLen : 0), kRequest);
    EXPECT_EQ(std::string(g_got, static_cast<size_t>(run.received)), std::string(g_reply, kReplySize));
    EXPECT_TRUE(g_served);
    EXPECT_GT(lt::g_packetsToServer, 0);
    EXPECT_GT(lt::g_packetsToClient, kReplySize / TCP_MSS);
}

} // namespace

TEST(Stack, NetconnExchangeCompletes) {
    startNetwork();
    lt::spawn("server", kServerLevel, netconnServer);
    waitForListener();
    const ClientRun run = netconnClient();
    lt::sleepTicks(1);
    expectServed(run);
}

// The same with the tick running by itself, as in the images: tasks are
// preempted anywhere, also inside lwIP. Bounded by the test's time-out.
TEST(Stack, NetconnExchangeCompletesUnderTheFreeRunningTick) {
    startNetwork();
    lt::idleTicks(false);
    OShostSetTimeScale(20);
    OShostStartTicker(OS_TICK_PERIOD_US);
    lt::spawn("server", kServerLevel, netconnServer);
    waitForListener();
    const ClientRun run = netconnClient();
    while (!g_served) lt::sleepTicks(1);
    OShostStartTicker(0);
    expectServed(run);
}

#if LWIP_SOCKET
namespace {

sockaddr_in socketAddress(const ip4_addr_t& ip, u16_t port) {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_len = sizeof a;
    a.sin_family = AF_INET;
    a.sin_port = lwip_htons(port);
    a.sin_addr.s_addr = ip4_addr_get_u32(&ip);
    return a;
}

SemaDesc g_replyGo;  // the socket server writes its reply once posted

void socketServer(void*) {
    const int s = lwip_socket(AF_INET, SOCK_STREAM, 0);
    ip4_addr_t any;
    ip4_addr_set_any(&any);
    sockaddr_in local = socketAddress(any, kPort);
    if (s < 0 || lwip_bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) return;
    lwip_listen(s, 5);
    g_listening = true;
    sockaddr_in peer;
    socklen_t peerLen = sizeof peer;
    const int c = lwip_accept(s, reinterpret_cast<sockaddr*>(&peer), &peerLen);
    if (c >= 0) {
        g_requestLen = lwip_read(c, g_request, sizeof g_request - 1);
        SEMwait(&g_replyGo, -1);
        lwip_write(c, g_reply, kReplySize);
        lwip_close(c);
    }
    lwip_close(s);
    g_served = true;
}

int connectClient() {
    const int s = lwip_socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return s;
    sockaddr_in local = socketAddress(lt::g_clientAddr, 0);
    sockaddr_in server = socketAddress(lt::g_serverAddr, kPort);
    if (lwip_bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0 ||
        lwip_connect(s, reinterpret_cast<sockaddr*>(&server), sizeof server) < 0) {
        lwip_close(s);
        return -1;
    }
    return s;
}

} // namespace

TEST(Stack, SocketExchangeCompletes) {
    startNetwork();
    lt::spawn("server", kServerLevel, socketServer);
    waitForListener();
    const int s = connectClient();
    ASSERT_GE(s, 0);
    ASSERT_EQ(lwip_write(s, kRequest, sizeof kRequest - 1), static_cast<ssize_t>(sizeof kRequest - 1));
    SEMpost(&g_replyGo);
    std::string got;
    char buf[1500];
    ssize_t n;
    while ((n = lwip_read(s, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(n, 0);  // end of stream after the server's close
    EXPECT_EQ(lwip_close(s), 0);
    lt::sleepTicks(1);

    EXPECT_EQ(std::string(g_request, g_requestLen > 0 ? g_requestLen : 0), kRequest);
    EXPECT_EQ(got, std::string(g_reply, kReplySize));
    EXPECT_TRUE(g_served);
}

// SO_RCVTIMEO takes milliseconds as an int; a read that gets nothing in
// time fails with EWOULDBLOCK and the connection stays usable.
TEST(Stack, SocketReceiveTimeOutExpiresAndTheConnectionGoesOn) {
    startNetwork();
    lt::spawn("server", kServerLevel, socketServer);
    waitForListener();
    const int s = connectClient();
    ASSERT_GE(s, 0);
    const int timeoutMs = 100;
    ASSERT_EQ(lwip_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeoutMs, sizeof timeoutMs), 0);
    char buf[1500];
    const int32_t start = lt::now();
    EXPECT_EQ(lwip_read(s, buf, sizeof buf), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(lt::now() - start, timeoutMs * 1000 / OS_TICK_PERIOD_US);

    ASSERT_EQ(lwip_write(s, kRequest, sizeof kRequest - 1), static_cast<ssize_t>(sizeof kRequest - 1));
    SEMpost(&g_replyGo);
    size_t total = 0;
    ssize_t n;
    while ((n = lwip_read(s, buf, sizeof buf)) > 0) total += static_cast<size_t>(n);
    EXPECT_EQ(total, static_cast<size_t>(kReplySize));
    lwip_close(s);
}
#endif
