// The STM32F2x7 Ethernet MAC and its DMA on the simulated machine.
//
// The model works on a register block (ETH_TypeDef) and on the program's
// descriptor rings in program memory, as the chip's DMA does:
//   - transmit: from the current descriptor on, every descriptor the DMA owns
//     (OWN) is taken, the frame gathered from first to last segment, its
//     checksums inserted as the first descriptor's CIC field asks, padded to
//     60 bytes, sent on the wire and the descriptors given back (OWN cleared,
//     status written); a descriptor the CPU owns suspends the process (TBUS)
//     until a transmit poll demand;
//   - receive: a frame from the wire passes the address filter and, with
//     checksum offload (MACCR IPCO), the IPv4 header and TCP/UDP/ICMP
//     checksum check (frames that fail are dropped unless DMAOMR DTCEFD), and
//     waits in a 2 KB receive FIFO; it is written with its CRC into as many
//     DMA-owned descriptors as it needs (FS/LS, frame length, extended
//     status). No DMA-owned descriptor: the process suspends (RBUS) and only a
//     receive poll demand or the next arriving frame makes it look again;
//     frames that do not fit the FIFO meanwhile are lost and counted (DMAMFBOCR);
//   - rings in chained mode (TCH/RCH: the second address is the next
//     descriptor) or ring mode (end of ring TER/RER back to the list start);
//   - DMASR: RS, TS, TBUS, RBUS, the process states and the summaries NIS/AIS
//     of the enabled sources; the interrupt fires when an enabled summary is set.
//
// Threads: receive() and service() run on one device thread at a time (the
// network's thread, or the caller in tests); the program-side calls
// (pollDemand, kick, clear) are lock-free and safe from interrupt handlers.
// Descriptor words are read and written with atomic accesses, the buffers
// before OWN is given back. The model's lock is only held inside a
// CpuSection: an interrupt it raises while serviced on the processor is taken
// once the lock is free, so no task switch can leave it held.
//
// Known limits: no MMC counters, no PTP time stamps, no flow control or
// VLAN filtering, hash filters are not applied (perfect filter only), no
// checksum offload for fragmented IP packets (as the chip, which bypasses them).
#ifndef STM32_ETH_MAC_MODEL_H
#define STM32_ETH_MAC_MODEL_H

#include "stm32f2x7_eth.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace stm32sim {

class EthMac {
public:
    using WireFn = void (*)(void* ctx, const uint8_t* frame, size_t len);
    using NotifyFn = void (*)(void* ctx);
    static constexpr size_t kRxFifoBytes = 2048;

    struct Stats {
        uint32_t txFrames = 0;       // sent on the wire
        uint32_t rxFrames = 0;       // written into descriptors
        uint32_t rxFiltered = 0;     // not for this MAC's addresses
        uint32_t rxBadChecksum = 0;  // dropped for a checksum error
        uint32_t rxMissed = 0;       // lost: FIFO full while the DMA waited for descriptors
        uint32_t rxOff = 0;          // receiver off
    };

    explicit EthMac(ETH_TypeDef* regs);

    // Where transmitted frames go (without CRC).
    void setWire(WireFn fn, void* ctx);
    // Called when an enabled interrupt summary is set.
    void setInterrupt(NotifyFn fn, void* ctx);
    // Called when the program has given the DMA something to do (poll demand,
    // started process); the device thread should then call service(). Without
    // one, the caller of the program-side call services at once.
    void setWaker(NotifyFn fn, void* ctx);

    // ---- program side ----
    void setRxList(ETH_DMADESCTypeDef* first);
    void setTxList(ETH_DMADESCTypeDef* first);
    void reset();  // registers to their reset values, processes stopped, FIFO emptied
    void rxPollDemand();
    void txPollDemand();
    void kick();   // run bits or interrupt enables changed
    void clearStatus(uint32_t bits);

    // ---- device side ----
    // A frame from the wire (destination address first, no CRC).
    void receive(const uint8_t* frame, size_t len);
    void service();
    Stats stats();

private:
    void wake();
    void serviceTx();
    void serviceRx();
    bool acceptAddress(const uint8_t* frame);
    void setStatus(uint32_t bits);
    void setProcessState(uint32_t mask, uint32_t value);
    void updateInterrupt();
    volatile ETH_DMADESCTypeDef* next(volatile ETH_DMADESCTypeDef* d, bool rx);

    ETH_TypeDef* regs_;
    WireFn wire_ = nullptr;
    void* wireCtx_ = nullptr;
    NotifyFn irq_ = nullptr;
    void* irqCtx_ = nullptr;
    NotifyFn waker_ = nullptr;
    void* wakerCtx_ = nullptr;

    std::atomic<ETH_DMADESCTypeDef*> rxList_{nullptr}, txList_{nullptr};
    std::atomic<bool> rxDemand_{false}, txDemand_{false}, resetDemand_{false};

    // Device-side state.
    std::mutex lock_;
    volatile ETH_DMADESCTypeDef* rxCur_ = nullptr;
    volatile ETH_DMADESCTypeDef* txCur_ = nullptr;
    ETH_DMADESCTypeDef* rxBase_ = nullptr;
    ETH_DMADESCTypeDef* txBase_ = nullptr;
    bool rxSuspended_ = false, txSuspended_ = false;
    bool rxArrived_ = false;
    std::deque<std::vector<uint8_t>> fifo_;
    size_t fifoBytes_ = 0;
    Stats stats_;
};

// ---- frame helpers (also for tests) ----
// Ethernet CRC-32 of the bytes (as sent, least significant byte first).
uint32_t ethCrc32(const uint8_t* data, size_t len);
// Inserts the IPv4 header checksum and, for full, the TCP/UDP/ICMP checksum
// (with the pseudo-header); segment keeps the pseudo-header sum the checksum
// field holds. Returns false for a frame that is not an unfragmented IPv4
// packet it can complete (only the header checksum is then inserted, if any).
bool ethInsertChecksums(uint8_t* frame, size_t len, uint32_t cic);
// Checks them: bit 0 header error, bit 1 payload error, bit 2 IPv4, bit 3 payload checked.
uint32_t ethCheckChecksums(const uint8_t* frame, size_t len);
inline constexpr uint32_t kChkHeaderError = 1, kChkPayloadError = 2, kChkIpv4 = 4, kChkPayload = 8;

} // namespace stm32sim

#endif
