// A user-mode network inside the process (libslirp), for a board's Ethernet
// port: the virtual network 192.168.1.0/24 with its gateway and DHCP server
// at 192.168.1.1 (first lease 192.168.1.10), and a forward from
// 127.0.0.1:PORT on the host to the board's port 80 at 192.168.1.10.
//
// Everything stays inside the process except that forward: the network runs
// in slirp's restricted mode (no connection, datagram or ping from the board
// reaches the host or the outside; only DHCP from the gateway answers), DNS
// is off, and frames for addresses outside the virtual network are dropped
// before slirp sees them.
//
// One thread (the network's) owns slirp: it polls slirp's sockets and timers
// (simulated time, so a fast time scale runs the protocol timers fast too),
// and runs the attached device's service routine whenever it is woken.
// Frames to the board are handed to the device on that thread, never from
// inside a slirp call.
//
// Environment:
//   VELKOR_SIM_HTTP_PORT  host port of the forward (default 8080; 0: none)
//   VELKOR_SIM_DHCP       0 or off: no DHCP server (1 or on: the default)
// A forward that cannot listen (the port is taken) ends the program as a bad
// option does (sim/options.h).
#ifndef SIM_NET_H
#define SIM_NET_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sim {

class UserNet {
public:
    struct Config {
        bool dhcp = true;
        uint16_t hostPort = 8080;  // 0: no forward
        uint16_t guestPort = 80;
        static Config fromEnvironment();
    };
    // A frame for the board (destination address first, no CRC).
    using DeliverFn = void (*)(void* ctx, const uint8_t* frame, size_t len);
    // The device's work, on the network's thread.
    using ServiceFn = void (*)(void* ctx);

    UserNet(const Config& config, DeliverFn deliver, ServiceFn service, void* ctx);
    UserNet(const UserNet&) = delete;
    UserNet& operator=(const UserNet&) = delete;

    // Starts the network's thread (once). False if it cannot run.
    bool start();
    // Makes the thread run the service routine soon; any thread, lock-free.
    void wake();
    // A frame from the board; network thread only (from the service routine).
    void send(const uint8_t* frame, size_t len);

    const Config& config() const { return config_; }
    bool running() const { return running_.load(); }
    bool forwarding() const { return forwarding_.load(); }
    uint32_t framesOut() const { return framesOut_.load(); }    // board -> network
    uint32_t framesIn() const { return framesIn_.load(); }      // network -> board
    uint32_t framesBlocked() const { return blocked_.load(); }  // dropped by the outside guard

    struct Impl;  // the slirp glue

private:
    static void threadMain(void* self);

    Config config_;
    DeliverFn deliver_;
    ServiceFn service_;
    void* ctx_;
    int wakeFd_ = -1;
    Impl* impl_ = nullptr;
    std::atomic<bool> started_{false}, running_{false}, forwarding_{false};
    std::atomic<uint32_t> framesOut_{0}, framesIn_{0}, blocked_{0};
};

} // namespace sim

#endif
