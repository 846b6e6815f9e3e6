// STM3220G-EVAL Ethernet port model: DP83848 PHY, cable and network. See
// eval_eth_sim.h.
#include "eval_eth_sim.h"

#include "stm32_eth_sim.h"
#include "stm32_sim.h"

#include "sim/net.h"
#include "sim/options.h"
#include "sim/sim.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace stm3220gsim {
namespace {

const sim::ModelOptions kOptions{"VELKOR_SIM_CABLE"};

constexpr uint16_t kBmcrReset = 0x8000, kBmcrAutoNeg = 0x1000, kBmcrRestartAn = 0x0200;
constexpr uint16_t kBmcrDefault = 0x3100;  // negotiation on, 100 Mb/s, full duplex
constexpr uint16_t kBmsrAbilities = 0x7849;  // 100/10 full/half, preamble suppression, extended registers
constexpr uint16_t kBmsrLink = 0x0004, kBmsrAnDone = 0x0020;
constexpr uint16_t kMicrInterrupts = 0x0003;  // output enable and interrupt enable
constexpr int kExtiLine = 14;

// Models the PHY's registers behind one mutex: the program reaches them through the MDIO
// callbacks, while the model side changes the cable or latches events. Every change that can
// affect the interrupt output ends in updatePin.
class Dp83848 {
public:
    explicit Dp83848(bool plugged) : cable_(plugged) {}

    // ---- program side (MDIO, also from interrupt handlers) ----
    uint16_t read(uint16_t reg) {
        sim::CpuSection section;
        std::lock_guard<std::mutex> g(lock_);
        // Link status latches low: after an unplug, BMSR shows no link until it is read once, even
        // if the cable is back. For example, unplug then plug: the first read reports no link and
        // clears the latch, and the second reports link.
        const bool link = cable_ && !latchedDown_;
        switch (reg) {
        case 0x00: return bmcr_;
        case 0x01: {
            uint16_t v = kBmsrAbilities;
            if (link) v |= kBmsrLink;
            // Negotiation counts as complete only while a cable is in and BMCR has
            // auto-negotiation on.
            if (cable_ && (bmcr_ & kBmcrAutoNeg)) v |= kBmsrAnDone;
            latchedDown_ = false;
            return v;
        }
        // The identifier and advertisement values are fixed. The partner's abilities in register 5
        // read 0 without a cable.
        case 0x02: return 0x2000;
        case 0x03: return 0x5C90;
        case 0x04: return 0x01E1;
        case 0x05: return cable_ ? 0x45E1 : 0;
        case 0x10: {
            uint16_t v = 0;
            if (cable_) v |= 0x0001 | 0x0004;  // link, full duplex (100 Mb/s: speed bit clear)
            if (cable_ && (bmcr_ & kBmcrAutoNeg)) v |= 0x0010;
            // Bit 7 of PHYSTS mirrors whether any enabled MISR status is set.
            if (pending()) v |= 0x0080;
            return v;
        }
        case 0x11: return micr_;
        case 0x12: {
            // Reading MISR clears the status half (bits 8-15) and keeps the enables, then
            // recomputes the pin so the output drops.
            const uint16_t v = misr_;
            misr_ &= 0x00FF;
            updatePin();
            return v;
        }
        default: return 0;
        }
    }

    void write(uint16_t reg, uint16_t value) {
        sim::CpuSection section;
        std::lock_guard<std::mutex> g(lock_);
        switch (reg) {
        case 0x00:
            // A reset restores the default BMCR and clears MICR and MISR, so the interrupt output
            // is released.
            if (value & kBmcrReset) {
                bmcr_ = kBmcrDefault;
                micr_ = 0;
                misr_ = 0;
            } else {
                bmcr_ = value & ~kBmcrRestartAn;  // the restart bit clears itself
            }
            break;
        // Only bits 0-2 of MICR are stored.
        case 0x11: micr_ = value & 0x0007; break;
        // A write changes only the enable half; latched statuses survive it and clear only through
        // a read.
        case 0x12: misr_ = static_cast<uint16_t>((misr_ & 0xFF00) | (value & 0x00FF)); break;
        default: break;
        }
        updatePin();
    }

    // ---- model side (also tests on the processor: the section defers the
    // interrupt until the lock is free) ----
    void setCable(bool plugged) {
        sim::CpuSection section;
        std::lock_guard<std::mutex> g(lock_);
        // An unchanged cable state raises no event, so a repeated plug latches no second link
        // change.
        if (cable_ == plugged) return;
        cable_ = plugged;
        if (!plugged) latchedDown_ = true;
        misr_ |= kMisrLinkChange;
        // Negotiation done is latched only on plugging in, and only with auto-negotiation enabled.
        if (plugged && (bmcr_ & kBmcrAutoNeg)) misr_ |= kMisrNegotiationDone;
        updatePin();
    }

    void event(uint16_t bits) {
        sim::CpuSection section;
        std::lock_guard<std::mutex> g(lock_);
        // Only status bits are accepted here; enables stay as the program set them.
        misr_ |= bits & 0xFF00;
        updatePin();
    }

    bool cable() const { return cable_.load(); }
    bool asserted() const { return asserted_.load(); }

private:
    // A status in bit n+8 is pending only when enable bit n is set. For example, MISR 0x2020 is
    // pending (0x20 & 0x20), while 0x2000 alone is not.
    bool pending() const { return ((misr_ >> 8) & misr_ & 0xFF) != 0; }

    // The output drives PB14; EXTI line 14 sees it when routed to port B.
    void updatePin() {
        const bool on = (micr_ & kMicrInterrupts) == kMicrInterrupts && pending();
        asserted_ = on;
        GPIO_TypeDef* pb = GPIOB;
        if (on)
            __atomic_fetch_and(const_cast<uint32_t*>(&pb->IDR), ~(1u << kExtiLine), __ATOMIC_SEQ_CST);
        else
            __atomic_fetch_or(const_cast<uint32_t*>(&pb->IDR), 1u << kExtiLine, __ATOMIC_SEQ_CST);
        const uint32_t route = (SYSCFG->EXTICR[kExtiLine / 4] >> ((kExtiLine % 4) * 4)) & 0xFu;
        if (route == EXTI_PortSourceGPIOB) stm32sim::extiInput(kExtiLine, !on);
    }

    std::mutex lock_;
    // The cable flag is atomic so that cable() can be read without the lock from the frame
    // callbacks.
    std::atomic<bool> cable_;
    bool latchedDown_ = false;
    uint16_t bmcr_ = kBmcrDefault;
    uint16_t micr_ = 0;
    uint16_t misr_ = 0;
    std::atomic<bool> asserted_{false};
};

struct Port {
    // The cable is plugged by default unless VELKOR_SIM_CABLE says otherwise.
    Dp83848 phy{sim::switchOption("VELKOR_SIM_CABLE", true, "the Ethernet cable")};
    // Read with the board, so that a bad value is refused at start, not when
    // the program first starts the MAC.
    const sim::UserNet::Config netConfig = sim::UserNet::Config::fromEnvironment();
    sim::UserNet* net = nullptr;
    std::atomic<bool> started{false};
    WireFn testWire = nullptr;
    void* testCtx = nullptr;

    Port() {
        // PB14 starts high, the idle level of the active-low output, before any PHY access.
        __atomic_fetch_or(const_cast<uint32_t*>(&GPIOB->IDR), 1u << kExtiLine, __ATOMIC_SEQ_CST);
        stm32sim::setEthPhy(kPhyAddress, {[](void* p, uint16_t reg) { return static_cast<Port*>(p)->phy.read(reg); },
                                          [](void* p, uint16_t reg, uint16_t v) { static_cast<Port*>(p)->phy.write(reg, v); },
                                          this});
        // The network is built only when the program first starts the MAC.
        stm32sim::setEthFirstStart([](void* p) { static_cast<Port*>(p)->start(); }, this);
        sim::registerModel({"eth", "plug | unplug | status", &Port::command, this});
    }

    // On the program's side, in a CpuSection: the MAC was just started.
    void start() {
        started = true;
        // With a test wire installed, no user-mode network is created.
        if (testWire) return;
        // Frames from the network reach the MAC only while the cable is in, and outgoing frames
        // are likewise dropped without a cable.
        net = new sim::UserNet(
            netConfig,
            [](void* p, const uint8_t* f, size_t n) {
                auto* self = static_cast<Port*>(p);
                if (self->phy.cable()) stm32sim::ethMac().receive(f, n);
            },
            [](void*) { stm32sim::ethMac().service(); }, this);
        stm32sim::ethMac().setWire(
            [](void* p, const uint8_t* f, size_t n) {
                auto* self = static_cast<Port*>(p);
                if (self->phy.cable()) self->net->send(f, n);
            },
            this);
        // The MAC wakes the network's thread through this callback when it has work.
        stm32sim::ethMac().setWaker([](void* p) { static_cast<sim::UserNet*>(p)->wake(); }, net);
        net->start();
        net->wake();
    }

    static bool command(void* self, const sim::Words& a, std::string& reply) {
        auto* p = static_cast<Port*>(self);
        if (a.size() == 1 && (a[0] == "plug" || a[0] == "unplug")) {
            p->phy.setCable(a[0] == "plug");
            return true;
        }
        if (a.size() == 1 && a[0] == "status") {
            const stm32sim::EthMac::Stats s = stm32sim::ethMac().stats();
            // Before the MAC starts there is no network, so its fields report 0.
            const bool net = p->net != nullptr;
            reply = "{\"cable\":" + std::to_string(p->phy.cable() ? 1 : 0) +
                    ",\"started\":" + std::to_string(p->started.load() ? 1 : 0) +
                    ",\"network\":" + std::to_string(net && p->net->running() ? 1 : 0) +
                    ",\"forward\":" + std::to_string(net && p->net->forwarding() ? p->net->config().hostPort : 0) +
                    ",\"dhcp\":" + std::to_string(net ? (p->net->config().dhcp ? 1 : 0) : 0) +
                    ",\"tx\":" + std::to_string(s.txFrames) + ",\"rx\":" + std::to_string(s.rxFrames) +
                    ",\"rxBadChecksum\":" + std::to_string(s.rxBadChecksum) +
                    ",\"rxMissed\":" + std::to_string(s.rxMissed) +
                    ",\"blocked\":" + std::to_string(net ? p->net->framesBlocked() : 0) + "}";
            return true;
        }
        reply = "usage: eth plug | unplug | status";
        return false;
    }
};

// A function-local static, forced by g_portAtStart to be built before main, so the model is
// registered and PB14 is high from the start.
Port& port() {
    static Port p;
    return p;
}
Port& g_portAtStart = port();

} // namespace

void setCable(bool plugged) { port().phy.setCable(plugged); }
bool cable() { return port().phy.cable(); }
void phyEvent(uint16_t bits) { port().phy.event(bits); }
bool phyInterruptAsserted() { return port().phy.asserted(); }

// Replaces the MAC's wire with the test's function and removes the waker; start then skips the
// network because testWire is set.
void useTestWire(WireFn fn, void* ctx) {
    Port& p = port();
    p.testWire = fn;
    p.testCtx = ctx;
    stm32sim::ethMac().setWire(
        [](void* self, const uint8_t* f, size_t n) {
            auto* q = static_cast<Port*>(self);
            if (q->phy.cable() && q->testWire) q->testWire(q->testCtx, f, n);
        },
        &p);
    stm32sim::ethMac().setWaker(nullptr, nullptr);
}

void testWireSend(const uint8_t* frame, size_t len) {
    // Frames sent while the cable is out are lost.
    if (port().phy.cable()) stm32sim::ethMac().receive(frame, len);
}

} // namespace stm3220gsim

// Referenced by the link (-u) so that the Ethernet port exists in every image.
extern "C" const char velkor_sim_eth_stm3220g[] = "stm3220g-eth";
