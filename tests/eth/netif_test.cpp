// lwIP over the board's Ethernet interface and the simulated MAC, on a test
// wire: frames both ways, what one interrupt stands for, dropped frames that
// give their descriptors back, the largest frame, and the cable messages of
// the link interrupt (lwIP's link state of the interface is left alone).
#include "frames.h"
#include "harness.h"

#include "ethernetif_STM3220G.h"
#include "eval_eth_sim.h"
#include "stm32_eth_sim.h"
#include "stm32f2x7_eth.h"
#include "stm32f2x7_eth_bsp.h"

#include "VelkorHost.h"
#include "lwip/pbuf.h"
#include "lwip/tcpip.h"
#include "lwip/udp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include <unistd.h>

extern "C" {
extern ETH_DMADESCTypeDef DMARxDscrTab[ETH_RXBUFNB];
void GetMACaddr(uint8_t* hwaddr) { std::memcpy(hwaddr, ef::kBoardMac, 6); }
}

namespace {

using ef::Bytes;

// The board's console here: stdout, unbuffered, through a stream that keeps
// what was printed (and passes it on to the real stdout) and can act in the
// middle of a print: the link handler prints from its interrupt.
struct Console {
    std::string text;
    std::function<void()> duringPrint;

    static ssize_t write(void* self, const char* buf, size_t n) {
        auto* c = static_cast<Console*>(self);
        c->text.append(buf, n);
        if (::write(STDOUT_FILENO, buf, n) < 0) {
            // the copy for the log is not essential
        }
        if (c->duringPrint) c->duringPrint();
        return static_cast<ssize_t>(n);
    }

    void open() {
        cookie_io_functions_t io{nullptr, &Console::write, nullptr, nullptr};
        FILE* f = fopencookie(this, "w", io);
        setvbuf(f, nullptr, _IONBF, 0);
        stdout = f;
    }

    std::string since(size_t mark) const { return text.substr(mark); }
};
Console g_console;

constexpr const char* kUnplugged = "Network Cable is unplugged\n";
constexpr const char* kConnected = "Network Cable now connected\n";

// The last cable message on the console since mark ("" if none).
std::string lastCableMessage(size_t mark) {
    const std::string t = g_console.since(mark);
    const size_t u = t.rfind(kUnplugged), c = t.rfind(kConnected);
    if (u == std::string::npos && c == std::string::npos) return "";
    if (u == std::string::npos) return kConnected;
    if (c == std::string::npos) return kUnplugged;
    return u > c ? kUnplugged : kConnected;
}

void flipCable() { stm3220gsim::setCable(!stm3220gsim::cable()); }

std::vector<Bytes> g_wire;  // what the board sent
struct netif g_netif;

const uint32_t kBoard = ef::ip(192, 168, 1, 10);
const uint32_t kPeer = ef::ip(192, 168, 1, 1);

void inStack(void (*fn)(void*), void* arg) {
    static volatile bool done;
    struct Call {
        void (*fn)(void*);
        void* arg;
    } call{fn, arg};
    done = false;
    tcpip_callback(
        [](void* p) {
            auto* c = static_cast<Call*>(p);
            c->fn(c->arg);
            done = true;
        },
        &call);
    eh::waitFor([] { return done; });
}

bool isArpReplyTo(const Bytes& f, uint32_t target) {
    return f.size() >= 42 && ef::get16(f, 12) == 0x0806 && ef::get16(f, 20) == 2 &&
           std::memcmp(&f[22], ef::kBoardMac, 6) == 0 &&
           (static_cast<uint32_t>(ef::get16(f, 38)) << 16 | ef::get16(f, 40)) == target;
}

int countArpReplies(uint32_t target) {
    int n = 0;
    for (const Bytes& f : g_wire) n += isArpReplyTo(f, target) ? 1 : 0;
    return n;
}

bool allDescriptorsWithTheDma() {
    for (const ETH_DMADESCTypeDef& d : DMARxDscrTab)
        if ((d.Status & ETH_DMARxDesc_OWN) == 0) return false;
    return true;
}

void inject(const Bytes& f) { stm3220gsim::testWireSend(f.data(), f.size()); }

Bytes echoRequest(uint16_t seq) {
    ef::Ip p;
    p.proto = ef::kIcmp;
    p.src = kPeer;
    p.payload = 16;
    Bytes f = ef::ipv4(ef::kBoardMac, p);
    ef::put16(f, 40, seq);
    ef::seal(f);
    return f;
}

const Bytes* findEchoReply(uint16_t seq) {
    for (const Bytes& f : g_wire)
        if (f.size() >= 42 && ef::get16(f, 12) == 0x0800 && f[23] == ef::kIcmp && f[34] == 0 && ef::get16(f, 40) == seq)
            return &f;
    return nullptr;
}

class Netif : public testing::Test {
protected:
    void SetUp() override {
        SystemCoreClock = 120000000;  // as after SystemInit: the management clock divider depends on it
        g_console.open();
        eh::startKernel();
        stm3220gsim::useTestWire([](void*, const uint8_t* f, size_t n) { g_wire.emplace_back(f, f + n); }, nullptr);
        G_OSisrTbl[EXTI15_10_IRQn + 1] = EXTI15_10_IRQHandler;
        G_OSisrTbl[ETH_IRQn + 1] = ETH_IRQHandler;
        ETH_BSP_Config();
        ASSERT_EQ(EthInitStatus, 1u);
        tcpip_init(nullptr, nullptr);
        inStack(
            [](void*) {
                ip4_addr_t a, m, g;
                ip4_addr_set_u32(&a, lwip_htonl(kBoard));
                ip4_addr_set_u32(&m, lwip_htonl(0xFFFFFF00u));
                ip4_addr_set_u32(&g, lwip_htonl(kPeer));
                netif_add(&g_netif, &a, &m, &g, nullptr, ethernetif_init, tcpip_input);
                netif_set_default(&g_netif);
                netif_set_up(&g_netif);
            },
            nullptr);
        ASSERT_TRUE(netif_is_up(&g_netif));
        // The peer asks for the board, and so is known to it.
        inject(ef::arpRequest(ef::kPeerMac, kPeer, kBoard));
        ASSERT_TRUE(eh::waitFor([] { return countArpReplies(kPeer) == 1; }));
        g_wire.clear();
    }
};

TEST_F(Netif, TheInterfaceIsSetUpAsTheBoardsPort) {
    EXPECT_EQ(g_netif.name[0], 'Q');
    EXPECT_EQ(g_netif.name[1], 'N');
    EXPECT_EQ(g_netif.mtu, 1500);
    EXPECT_EQ(g_netif.flags & (NETIF_FLAG_BROADCAST | NETIF_FLAG_ETHARP | NETIF_FLAG_LINK_UP),
              NETIF_FLAG_BROADCAST | NETIF_FLAG_ETHARP | NETIF_FLAG_LINK_UP);
    EXPECT_EQ(std::memcmp(g_netif.hwaddr, ef::kBoardMac, 6), 0);
    EXPECT_EQ(ETH->MACA0LR, 0x00000002u);  // the first byte lowest
    for (const ETH_DMADESCTypeDef& d : DMARxDscrTab) EXPECT_EQ(d.ControlBufferSize & ETH_DMARxDesc_DIC, 0u);
}

TEST_F(Netif, AnEchoRequestIsAnsweredWithTheChecksumsTheMacInserted) {
    inject(echoRequest(7));
    ASSERT_TRUE(eh::waitFor([] { return findEchoReply(7) != nullptr; }));
    const Bytes& reply = *findEchoReply(7);
    EXPECT_TRUE(ef::headerOk(reply));   // lwIP computes none of them
    EXPECT_TRUE(ef::payloadOk(reply));
    EXPECT_EQ(std::memcmp(&reply[0], ef::kPeerMac, 6), 0);
}

TEST_F(Netif, EveryFrameBehindOneInterruptIsTaken) {
    const int32_t was = OSintCtrl(0);
    inject(ef::arpRequest(ef::kPeerMac, ef::ip(192, 168, 1, 2), kBoard));
    inject(ef::arpRequest(ef::kPeerMac, ef::ip(192, 168, 1, 3), kBoard));
    OSintCtrl(was);
    EXPECT_TRUE(eh::waitFor([] { return countArpReplies(ef::ip(192, 168, 1, 2)) == 1; }));
    EXPECT_TRUE(eh::waitFor([] { return countArpReplies(ef::ip(192, 168, 1, 3)) == 1; }));
    EXPECT_TRUE(allDescriptorsWithTheDma());
}

TEST_F(Netif, AnErroredFrameIsDroppedAndItsDescriptorGoesBack) {
    ETH->DMAOMR = ETH->DMAOMR | ETH_DMAOMR_DTCEFD;  // errored frames reach the ring
    Bytes bad = echoRequest(8);
    bad[24] ^= 0x01;  // IP header checksum
    inject(bad);
    eh::waitFor([] { return false; }, 40);
    EXPECT_EQ(findEchoReply(8), nullptr);
    EXPECT_TRUE(allDescriptorsWithTheDma());
    EXPECT_EQ(DMA_RX_FRAME_infos->Seg_Count, 0u);
    inject(echoRequest(9));
    EXPECT_TRUE(eh::waitFor([] { return findEchoReply(9) != nullptr; }));
}

TEST_F(Netif, WithThePoolEmptyFramesAreDroppedAndReceptionGoesOn) {
    std::vector<struct pbuf*> held;
    while (struct pbuf* p = pbuf_alloc(PBUF_RAW, PBUF_POOL_BUFSIZE, PBUF_POOL)) held.push_back(p);
    inject(ef::arpRequest(ef::kPeerMac, ef::ip(192, 168, 1, 4), kBoard));
    eh::waitFor([] { return false; }, 40);
    EXPECT_EQ(countArpReplies(ef::ip(192, 168, 1, 4)), 0);
    EXPECT_TRUE(allDescriptorsWithTheDma());
    for (struct pbuf* p : held) pbuf_free(p);
    inject(ef::arpRequest(ef::kPeerMac, ef::ip(192, 168, 1, 5), kBoard));
    EXPECT_TRUE(eh::waitFor([] { return countArpReplies(ef::ip(192, 168, 1, 5)) == 1; }));
}

TEST_F(Netif, TheLargestFrameGoesOutInOneDescriptor) {
    inStack(
        [](void*) {
            struct udp_pcb* pcb = udp_new();
            struct pbuf* p = pbuf_alloc(PBUF_TRANSPORT, 1472, PBUF_RAM);
            for (u16_t i = 0; i < 1472; ++i) static_cast<uint8_t*>(p->payload)[i] = static_cast<uint8_t>(i);
            ip_addr_t to;
            ip_addr_set_ip4_u32(&to, lwip_htonl(kPeer));
            udp_sendto(pcb, p, &to, 5000);
            pbuf_free(p);
            udp_remove(pcb);
        },
        nullptr);
    ASSERT_TRUE(eh::waitFor([] { return !g_wire.empty(); }));
    const Bytes& f = g_wire.back();
    EXPECT_EQ(f.size(), 1514u);
    EXPECT_TRUE(ef::headerOk(f));
    EXPECT_TRUE(ef::payloadOk(f));
    EXPECT_EQ(f[34 + 8 + 1471], static_cast<uint8_t>(1471));
}

TEST_F(Netif, AnInterruptWithoutAFrameChangesNothing) {
    volatile ETH_DMADESCTypeDef* next = DMARxDescToGet;
    __atomic_fetch_or(const_cast<uint32_t*>(&ETH->DMASR), ETH_DMA_FLAG_R, __ATOMIC_SEQ_CST);
    OShostRaise(OS_HOST_EXC_IRQ(ETH_IRQn));
    eh::waitFor([] { return false; }, 20);
    EXPECT_EQ(ETH->DMASR & ETH_DMA_FLAG_R, 0u);
    EXPECT_EQ(DMARxDescToGet, next);
    EXPECT_TRUE(allDescriptorsWithTheDma());
    EXPECT_TRUE(g_wire.empty());
}

TEST_F(Netif, CableChangesAreReportedAndLeaveLwipsLinkAlone) {
    const size_t mark = g_console.text.size();
    stm3220gsim::setCable(false);
    EXPECT_EQ(EthLinkStatus, 0xFF);
    eh::waitFor([] { return false; }, 20);  // time for "tcpip_thread" to act, were it asked to
    EXPECT_TRUE(netif_is_link_up(&g_netif));
    stm3220gsim::setCable(true);
    EXPECT_EQ(EthLinkStatus, 0);
    eh::waitFor([] { return false; }, 20);
    EXPECT_TRUE(netif_is_link_up(&g_netif));
    EXPECT_EQ(g_console.since(mark), std::string(kUnplugged) + kConnected);
    EXPECT_TRUE(g_wire.empty());  // no gratuitous ARP, no DHCP restart on the re-plug
    inject(echoRequest(11));
    EXPECT_TRUE(eh::waitFor([] { return findEchoReply(11) != nullptr; }));
}

// Reading the PHY's status releases its output; a change while the handler
// is still printing makes a new edge, which must bring the handler back.
TEST_F(Netif, AChangeWhileTheHandlerPrintsIsReportedToo) {
    const size_t mark = g_console.text.size();
    bool replug = true;
    g_console.duringPrint = [&replug] {
        if (replug) stm3220gsim::setCable(true);
        replug = false;
    };
    stm3220gsim::setCable(false);
    g_console.duringPrint = nullptr;
    EXPECT_EQ(g_console.since(mark), std::string(kUnplugged) + kConnected);
    EXPECT_EQ(EthLinkStatus, 0);
    EXPECT_FALSE(stm3220gsim::phyInterruptAsserted());
    stm3220gsim::setCable(false);  // and the next change is reported as well
    EXPECT_EQ(lastCableMessage(mark), kUnplugged);
    EXPECT_EQ(EthLinkStatus, 0xFF);
}

// Link bounce: changes while the handler prints, bursts behind masked
// interrupts and single changes, in a seeded order, ending with the cable in.
TEST_F(Netif, RandomCableFlapsEndWithTheMessageOfTheCable) {
    std::mt19937 random(14);
    const size_t mark = g_console.text.size();
    int inHandler = 0;
    g_console.duringPrint = [&] {
        if (inHandler >= 300) return;
        for (unsigned n = random() % 3; n > 0; --n, ++inHandler) flipCable();
    };
    for (int round = 0; round < 300; ++round) {
        switch (random() % 3) {
        case 0: flipCable(); break;
        case 1: {
            const int32_t was = OSintCtrl(0);
            for (unsigned n = 1 + random() % 3; n > 0; --n) flipCable();
            OSintCtrl(was);
            break;
        }
        default: TSKsleep(1); break;
        }
    }
    g_console.duringPrint = nullptr;
    stm3220gsim::setCable(true);
    EXPECT_GT(inHandler, 50);  // the run did change the cable inside the handler
    EXPECT_EQ(lastCableMessage(mark), kConnected);
    EXPECT_EQ(EthLinkStatus, 0);
    EXPECT_FALSE(stm3220gsim::phyInterruptAsserted());
    // Still alive: the next change is reported.
    stm3220gsim::setCable(false);
    EXPECT_EQ(lastCableMessage(mark), kUnplugged);
}

} // namespace
