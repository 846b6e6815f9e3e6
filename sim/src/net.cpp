// The user-mode network over libslirp. See net.h.
#include "sim/net.h"

#include "sim/options.h"
#include "sim/sim.h"

#include <cstdio>

#if VELKOR_SIM_NO_SLIRP

namespace sim {

// Without libslirp: start reports the missing network once and returns false, and send counts
// every frame as blocked.
struct UserNet::Impl {};

UserNet::Config UserNet::Config::fromEnvironment() { return Config{}; }
UserNet::UserNet(const Config& config, DeliverFn deliver, ServiceFn service, void* ctx)
    : config_(config), deliver_(deliver), service_(service), ctx_(ctx) {}
bool UserNet::start() {
    if (!started_.exchange(true)) std::fprintf(stderr, "sim: built without libslirp: the Ethernet port has no network\n");
    return false;
}
void UserNet::wake() {}
void UserNet::send(const uint8_t*, size_t) { ++blocked_; }
void UserNet::threadMain(void*) {}

} // namespace sim

#else

#include <libslirp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace sim {

namespace {

const ModelOptions kOptions{"VELKOR_SIM_HTTP_PORT", "VELKOR_SIM_DHCP"};

// Returns the address in network byte order, as the slirp configuration and the masks below
// compare it.
in_addr ipv4(const char* text) {
    in_addr a;
    inet_pton(AF_INET, text, &a);
    return a;
}

constexpr const char* kNetwork = "192.168.1.0";
constexpr const char* kNetmask = "255.255.255.0";
constexpr const char* kGateway = "192.168.1.1";
constexpr const char* kDhcpStart = "192.168.1.10";
constexpr const char* kNameServer = "192.168.1.3";  // must lie in the network; DNS itself is off
// kBoard is the same address as kDhcpStart, the start of slirp's DHCP range, and it is where the
// host forward points.
constexpr const char* kBoard = "192.168.1.10";
// Caps poll's wait so the slirp timers and the device service run at least this often in real
// time.
constexpr int kMaxWaitMs = 5;  // real time between two looks at slirp's timers

// Frames the board may send: ARP, and IPv4 inside the virtual network or to
// the limited broadcast (DHCP). Anything else could only be meant for the outside.
bool insideNetwork(const uint8_t* f, size_t len) {
    if (len < 14) return false;
    const uint16_t type = static_cast<uint16_t>((f[12] << 8) | f[13]);
    if (type == 0x0806) return true;
    if (type != 0x0800 || len < 14 + 20) return false;
    uint32_t dst;
    std::memcpy(&dst, f + 14 + 16, 4);
    const uint32_t net = ipv4(kNetwork).s_addr, mask = ipv4(kNetmask).s_addr;
    return (dst & mask) == net || dst == 0xFFFFFFFFu;
}

} // namespace

// Owned by the network thread. Frames slirp emits during its calls are queued in toBoard and
// delivered only after slirp returns.
struct UserNet::Impl {
    struct Timer {
        SlirpTimerId id;
        void* cbOpaque;
        SlirpTimerCb cb;  // legacy timers
        void* cbArg;
        int64_t expireMs;  // -1: not armed
    };
    UserNet* owner;
    Slirp* slirp = nullptr;
    std::vector<pollfd> fds;
    std::vector<std::vector<uint8_t>> toBoard;  // collected during slirp calls
    std::vector<Timer*> timers;

    static int64_t nowMs() { return static_cast<int64_t>(sim::nowUs() / 1000); }

    static ssize_t sendPacket(const void* buf, size_t len, void* opaque) {
        auto* self = static_cast<Impl*>(opaque);
        const auto* b = static_cast<const uint8_t*>(buf);
        self->toBoard.emplace_back(b, b + len);
        return static_cast<ssize_t>(len);
    }
    static void guestError(const char* msg, void*) { std::fprintf(stderr, "sim: network: %s\n", msg); }
    // Giving slirp simulated time makes its timeouts run at the time scale.
    static int64_t clockNs(void*) { return static_cast<int64_t>(sim::nowUs()) * 1000; }
    // Legacy timers keep a callback to call directly; opaque ones are handed back through
    // slirp_handle_timer. An expireMs of -1 means not armed.
    static void* timerNew(SlirpTimerCb cb, void* cbOpaque, void* opaque) {
        auto* self = static_cast<Impl*>(opaque);
        auto* t = new Timer{SLIRP_TIMER_NUM, nullptr, cb, cbOpaque, -1};
        self->timers.push_back(t);
        return t;
    }
    static void* timerNewOpaque(SlirpTimerId id, void* cbOpaque, void* opaque) {
        auto* self = static_cast<Impl*>(opaque);
        auto* t = new Timer{id, cbOpaque, nullptr, nullptr, -1};
        self->timers.push_back(t);
        return t;
    }
    static void timerFree(void* timer, void* opaque) {
        auto* self = static_cast<Impl*>(opaque);
        auto* t = static_cast<Timer*>(timer);
        self->timers.erase(std::remove(self->timers.begin(), self->timers.end(), t), self->timers.end());
        delete t;
    }
    // expireMs is in slirp's milliseconds, which are simulated because clockNs is, so runTimers
    // compares it with nowMs.
    static void timerMod(void* timer, int64_t expireMs, void*) { static_cast<Timer*>(timer)->expireMs = expireMs; }
    static void registerFd(int, void*) {}
    static void unregisterFd(int, void*) {}
    // Wakes the network thread's poll through the event descriptor.
    static void notify(void* opaque) { static_cast<Impl*>(opaque)->owner->wake(); }

    // Returns the entry's index in fds. Index 0 is always the wake descriptor, so slirp's indexes
    // start at 1.
    static int addPoll(int fd, int events, void* opaque) {
        auto* self = static_cast<Impl*>(opaque);
        short ev = 0;
        if (events & SLIRP_POLL_IN) ev |= POLLIN;
        if (events & SLIRP_POLL_OUT) ev |= POLLOUT;
        if (events & SLIRP_POLL_PRI) ev |= POLLPRI;
        self->fds.push_back({fd, ev, 0});
        return static_cast<int>(self->fds.size() - 1);
    }
    static int getRevents(int idx, void* opaque) {
        auto* self = static_cast<Impl*>(opaque);
        if (idx < 0 || static_cast<size_t>(idx) >= self->fds.size()) return 0;
        const short r = self->fds[static_cast<size_t>(idx)].revents;
        int out = 0;
        if (r & POLLIN) out |= SLIRP_POLL_IN;
        if (r & POLLOUT) out |= SLIRP_POLL_OUT;
        if (r & POLLPRI) out |= SLIRP_POLL_PRI;
        if (r & POLLERR) out |= SLIRP_POLL_ERR;
        if (r & POLLHUP) out |= SLIRP_POLL_HUP;
        return out;
    }

    // Timers are one-shot: each is disarmed before its callback, so the callback may arm it again
    // through timerMod.
    void runTimers() {
        const int64_t now = nowMs();
        for (size_t i = 0; i < timers.size(); ++i) {
            Timer* t = timers[i];
            if (t->expireMs < 0 || t->expireMs > now) continue;
            t->expireMs = -1;
            if (t->cb)
                t->cb(t->cbArg);
            else
                slirp_handle_timer(slirp, t->id, t->cbOpaque);
        }
    }

    // Swaps the queue out first, so frames queued while deliver_ runs wait for the next flush.
    // Each delivered frame is counted in framesIn_.
    void flushToBoard() {
        std::vector<std::vector<uint8_t>> frames;
        frames.swap(toBoard);
        for (const auto& f : frames) {
            ++owner->framesIn_;
            owner->deliver_(owner->ctx_, f.data(), f.size());
        }
    }
};

// Defaults come from Config's own member values.
UserNet::Config UserNet::Config::fromEnvironment() {
    Config c;
    c.hostPort = static_cast<uint16_t>(
        sim::wholeOption("VELKOR_SIM_HTTP_PORT", c.hostPort, 0, 65535, "the host port of the pages (0: none)"));
    c.dhcp = sim::switchOption("VELKOR_SIM_DHCP", c.dhcp, "the DHCP server");
    return c;
}

UserNet::UserNet(const Config& config, DeliverFn deliver, ServiceFn service, void* ctx)
    : config_(config), deliver_(deliver), service_(service), ctx_(ctx) {}

// A second call returns running_, which threadMain clears if slirp fails. The event descriptor is
// non-blocking, so wake never stalls.
bool UserNet::start() {
    if (started_.exchange(true)) return running_.load();
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        std::fprintf(stderr, "sim: network: no event descriptor: %s\n", std::strerror(errno));
        return false;
    }
    running_ = true;
    sim::startModelThread(threadMain, this);
    return true;
}

// Adds 1 to the event counter, which makes the wake descriptor readable.
void UserNet::wake() {
    if (wakeFd_ < 0) return;
    const uint64_t one = 1;
    const ssize_t n = write(wakeFd_, &one, sizeof one);
    (void)n;  // a full counter still wakes the thread
}

void UserNet::send(const uint8_t* frame, size_t len) {
    // Before threadMain publishes impl_, frames are dropped and not counted.
    if (impl_ == nullptr || impl_->slirp == nullptr) return;
    if (!insideNetwork(frame, len)) {
        ++blocked_;
        return;
    }
    ++framesOut_;
    slirp_input(impl_->slirp, frame, static_cast<int>(len));
}

void UserNet::threadMain(void* arg) {
    auto* self = static_cast<UserNet*>(arg);
    auto* impl = new Impl{};
    impl->owner = self;

    SlirpConfig cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.version = 4;
    // Restricted mode keeps the board off the host's outside network, apart from the forwarded
    // port. Host loopback, DNS and slirp's protocol helpers are also off.
    cfg.restricted = 1;
    cfg.in_enabled = true;
    cfg.vnetwork = ipv4(kNetwork);
    cfg.vnetmask = ipv4(kNetmask);
    cfg.vhost = ipv4(kGateway);
    cfg.in6_enabled = false;
    cfg.vdhcp_start = ipv4(kDhcpStart);
    cfg.vnameserver = ipv4(kNameServer);
    cfg.disable_host_loopback = true;
    cfg.enable_emu = false;
    cfg.disable_dns = true;
    cfg.disable_dhcp = !self->config_.dhcp;

    // Positional, in SlirpCb's field order; the nullptr fills the init_completed slot.
    static const SlirpCb callbacks = {
        Impl::sendPacket, Impl::guestError, Impl::clockNs,      Impl::timerNew,     Impl::timerFree,
        Impl::timerMod,   Impl::registerFd, Impl::unregisterFd, Impl::notify,       nullptr,
        Impl::timerNewOpaque,
    };
    impl->slirp = slirp_new(&cfg, &callbacks, impl);
    if (impl->slirp == nullptr) {
        std::fprintf(stderr, "sim: network: slirp cannot start\n");
        self->running_ = false;
        return;
    }
    // impl_ is set only once slirp exists, which is the condition send checks.
    self->impl_ = impl;
    if (self->config_.hostPort != 0) {
        if (slirp_add_hostfwd(impl->slirp, 0, ipv4("127.0.0.1"), self->config_.hostPort, ipv4(kBoard),
                              self->config_.guestPort) == 0)
            self->forwarding_ = true;
        else
            sim::refuseOption("VELKOR_SIM_HTTP_PORT", std::to_string(self->config_.hostPort),
                              "cannot listen on 127.0.0.1 at that port (is it in use?)");
    }

    const uint32_t scale = sim::timeScale();
    for (;;) {
        impl->fds.clear();
        impl->fds.push_back({self->wakeFd_, POLLIN, 0});
        // slirp leaves UINT32_MAX when it has no deadline; its timeout and the timers are
        // simulated milliseconds and are divided by the scale into real ones. A 200 ms timeout at
        // scale 10 becomes 20 real ms, then the cap of 5.
        uint32_t timeoutMs = UINT32_MAX;
        slirp_pollfds_fill(impl->slirp, &timeoutMs, Impl::addPoll, impl);
        int64_t waitMs = std::min<int64_t>(kMaxWaitMs, static_cast<int64_t>(timeoutMs) / (scale ? scale : 1));
        for (Impl::Timer* t : impl->timers)
            if (t->expireMs >= 0) waitMs = std::min<int64_t>(waitMs, std::max<int64_t>(0, (t->expireMs - Impl::nowMs()) / scale));
        const int n = poll(impl->fds.data(), impl->fds.size(), static_cast<int>(waitMs));
        // Reads the counter back to zero, so the next poll blocks again.
        if (n > 0 && (impl->fds[0].revents & POLLIN)) {
            uint64_t count;
            const ssize_t r = read(self->wakeFd_, &count, sizeof count);
            (void)r;
        }
        // The device first: what it sends reaches slirp in this pass.
        self->service_(self->ctx_);
        impl->flushToBoard();
        // A failed poll is reported to slirp, so it ignores the revents of this pass.
        slirp_pollfds_poll(impl->slirp, n < 0 ? 1 : 0, Impl::getRevents, impl);
        // Timers run after socket I/O, and the second flush delivers in this pass the frames that
        // the timers or socket input produced.
        impl->runTimers();
        impl->flushToBoard();
    }
}

} // namespace sim

#endif
