// The STM32F2x7 Ethernet MAC and DMA model. See eth_mac_model.h.
#include "eth_mac_model.h"

#include "sim/sim.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace stm32sim {
namespace {

// Ethernet's minimum frame is 64 bytes with the 4-byte CRC. Received frames are padded to this
// length as well.
constexpr size_t kMinFrame = 60;          // without CRC: the sender pads to it
// A descriptor whose data would take the gathered frame past this length adds nothing, but it is
// still consumed.
constexpr size_t kMaxGather = 16384;      // longest frame the transmit side gathers
constexpr uint16_t kTypeIpv4 = 0x0800;
constexpr uint8_t kProtoIcmp = 1, kProtoTcp = 6, kProtoUdp = 17;

// The program writes registers and descriptors while the model reads them, so each access is one
// atomic load or store. The casts only drop volatile for the builtins.
uint32_t load(const volatile uint32_t& w) { return __atomic_load_n(const_cast<const uint32_t*>(&w), __ATOMIC_ACQUIRE); }
void store(volatile uint32_t& w, uint32_t v) { __atomic_store_n(const_cast<uint32_t*>(&w), v, __ATOMIC_RELEASE); }
uintptr_t loadPtr(const volatile uintptr_t& w) {
    return __atomic_load_n(const_cast<const uintptr_t*>(&w), __ATOMIC_ACQUIRE);
}
// These atomic read-modify-writes keep a bit that another writer changes between the read and the
// write.
void orBits(volatile uint32_t& w, uint32_t v) { __atomic_fetch_or(const_cast<uint32_t*>(&w), v, __ATOMIC_SEQ_CST); }
void andBits(volatile uint32_t& w, uint32_t v) { __atomic_fetch_and(const_cast<uint32_t*>(&w), v, __ATOMIC_SEQ_CST); }

// Network byte order: bytes 0x08 0x00 read as 0x0800.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void putBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// One's-complement sum of 16-bit big-endian words, not yet folded.
uint32_t sum16(const uint8_t* p, size_t n, uint32_t acc = 0) {
    // An odd last byte counts as the high byte of a zero-padded word: bytes 01 02 03 add 0x0102 +
    // 0x0300.
    for (size_t i = 0; i + 1 < n; i += 2) acc += be16(p + i);
    if (n & 1) acc += static_cast<uint32_t>(p[n - 1]) << 8;
    return acc;
}
// Adds the carries back in until 16 bits remain: 0x2FFFE becomes 0xFFFE + 2 = 0x10000, then 0x0000
// + 1 = 0x0001.
uint16_t fold(uint32_t acc) {
    while (acc >> 16) acc = (acc & 0xFFFFu) + (acc >> 16);
    return static_cast<uint16_t>(acc);
}

// Where the parts of an IPv4 packet in a frame are; ok false when the frame
// carries none the MAC would check.
struct Ipv4 {
    // Offsets and lengths are counted in bytes from the start of the frame.
    bool ok = false;
    size_t ip = 0, ihl = 0, total = 0, payload = 0, payloadLen = 0;
    uint8_t proto = 0;
    bool fragment = false;
};

Ipv4 parseIpv4(const uint8_t* f, size_t len) {
    Ipv4 r;
    // A frame needs the 14-byte Ethernet header plus a minimal 20-byte IP header. The type is read
    // at offset 12 only, so a VLAN-tagged frame is not parsed.
    if (len < 14 + 20 || be16(f + 12) != kTypeIpv4) return r;
    const uint8_t* ip = f + 14;
    if ((ip[0] >> 4) != 4) return r;
    r.ip = 14;
    // IHL counts 32-bit words: 5 gives 20 bytes.
    r.ihl = static_cast<size_t>(ip[0] & 0x0F) * 4;
    r.total = be16(ip + 2);
    // The total length must cover the header and fit in the frame. Ethernet padding after it is
    // left out because payloadLen comes from total.
    if (r.ihl < 20 || r.total < r.ihl || 14 + r.total > len) return r;
    r.proto = ip[9];
    // 0x3FFF leaves out only the DF bit, so a packet with just DF set is not a fragment.
    r.fragment = (be16(ip + 6) & 0x3FFF) != 0;  // MF or an offset
    r.payload = 14 + r.ihl;
    r.payloadLen = r.total - r.ihl;
    r.ok = true;
    return r;
}

// Sums the pseudo-header: source and destination addresses (IP bytes 12 to 19), the protocol and
// the transport length. ICMP callers pass 0 in its place.
uint32_t pseudoSum(const uint8_t* f, const Ipv4& p) {
    const uint8_t* ip = f + p.ip;
    uint32_t acc = sum16(ip + 12, 8);  // source and destination
    acc += p.proto;
    acc += static_cast<uint32_t>(p.payloadLen);
    return acc;
}

// Offset of the checksum field in the transport header, 0 if none.
size_t checksumField(const Ipv4& p) {
    switch (p.proto) {
    // The checksum sits at byte 16 of a TCP header, 6 of a UDP header and 2 of an ICMP header. A
    // payload shorter than its header gives 0, so it is not checked.
    case kProtoTcp: return p.payloadLen >= 20 ? 16 : 0;
    case kProtoUdp: return p.payloadLen >= 8 ? 6 : 0;
    case kProtoIcmp: return p.payloadLen >= 4 ? 2 : 0;
    default: return 0;
    }
}

} // namespace

// Reflected CRC-32 with polynomial 0xEDB88320, the Ethernet FCS. 0u - (crc & 1) is all ones when
// the low bit is set, so the XOR needs no branch. receive appends the result low byte first.
uint32_t ethCrc32(const uint8_t* data, size_t len) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Returns true only when every checksum that cic asks for was written. The IP header checksum is
// written even when the transport part is then refused as a fragment or too short.
bool ethInsertChecksums(uint8_t* f, size_t len, uint32_t cic) {
    const Ipv4 p = parseIpv4(f, len);
    if (!p.ok || cic == ETH_DMATxDesc_ChecksumByPass) return false;
    uint8_t* ip = f + p.ip;
    // The field is zeroed first so its old value stays out of the sum.
    putBe16(ip + 10, 0);
    putBe16(ip + 10, static_cast<uint16_t>(~fold(sum16(ip, p.ihl))));
    // In header-only mode the transport checksum is left untouched.
    if (cic == ETH_DMATxDesc_ChecksumIPV4Header) return true;
    const size_t field = checksumField(p);
    if (p.fragment || field == 0) return false;
    uint8_t* seg = f + p.payload;
    uint32_t acc;
    if (cic == ETH_DMATxDesc_ChecksumTCPUDPICMPFull) {
        putBe16(seg + field, 0);
        acc = sum16(seg, p.payloadLen, p.proto == kProtoIcmp ? 0 : pseudoSum(f, p));
    } else {
        // In this mode the field is not zeroed: the pseudo-header sum it holds folds into the
        // result.
        acc = sum16(seg, p.payloadLen);  // the field holds the pseudo-header sum the program put there
    }
    uint16_t c = static_cast<uint16_t>(~fold(acc));
    // One's-complement 0 and 0xFFFF are equal, so a computed 0 is sent as 0xFFFF.
    if (p.proto == kProtoUdp && c == 0) c = 0xFFFF;  // 0 means "no checksum" in UDP
    putBe16(seg + field, c);
    return true;
}

// Returns 0 when the frame is not IPv4. Otherwise it returns kChkIpv4, plus kChkPayload when the
// transport checksum was checked, plus the error bits. A correct sum that includes its own
// checksum folds to 0xFFFF.
uint32_t ethCheckChecksums(const uint8_t* f, size_t len) {
    const Ipv4 p = parseIpv4(f, len);
    if (!p.ok) return 0;
    uint32_t r = kChkIpv4;
    // After a header error the payload is not checked.
    if (fold(sum16(f + p.ip, p.ihl)) != 0xFFFF) return r | kChkHeaderError;
    const size_t field = checksumField(p);
    if (p.fragment || field == 0) return r;
    r |= kChkPayload;
    const uint8_t* seg = f + p.payload;
    // A UDP checksum of 0 was sent without a checksum, so it counts as checked and correct.
    if (p.proto == kProtoUdp && be16(seg + field) == 0) return r;  // sent without a checksum
    const uint32_t acc = sum16(seg, p.payloadLen, p.proto == kProtoIcmp ? 0 : pseudoSum(f, p));
    if (fold(acc) != 0xFFFF) r |= kChkPayloadError;
    return r;
}

// The register block belongs to the caller and is not cleared until reset().
EthMac::EthMac(ETH_TypeDef* regs) : regs_(regs) {}

// Takes the lock so the wire cannot change while service() is sending a frame.
void EthMac::setWire(WireFn fn, void* ctx) {
    sim::CpuSection section;
    std::lock_guard<std::mutex> g(lock_);
    wire_ = fn;
    wireCtx_ = ctx;
}

// updateInterrupt calls this hook each time it finds the line asserted, not only on a change.
void EthMac::setInterrupt(NotifyFn fn, void* ctx) {
    irq_ = fn;
    irqCtx_ = ctx;
}

void EthMac::setWaker(NotifyFn fn, void* ctx) {
    wakerCtx_ = ctx;
    waker_ = fn;
}

// With no waker, the work runs at once on the caller's thread. With a waker, the waker decides
// when service() runs.
void EthMac::wake() {
    if (waker_)
        waker_(wakerCtx_);
    else
        service();
}

// The lists are only recorded here. serviceTx and serviceRx restart from a list's head when it
// differs from the base they hold.
void EthMac::setRxList(ETH_DMADESCTypeDef* first) { rxList_ = first; }
void EthMac::setTxList(ETH_DMADESCTypeDef* first) { txList_ = first; }

// The reset values of the registers the program and the model use.
void EthMac::reset() {
    sim::CpuSection section;
    std::lock_guard<std::mutex> g(lock_);
    std::memset(static_cast<void*>(regs_), 0, sizeof *regs_);
    regs_->MACA0HR = 0x8000FFFFu;
    regs_->MACA0LR = 0xFFFFFFFFu;
    for (volatile uint32_t* hi : {&regs_->MACA1HR, &regs_->MACA2HR, &regs_->MACA3HR}) {
        hi[0] = 0x0000FFFFu;
        hi[1] = 0xFFFFFFFFu;
    }
    regs_->DMABMR = 0x00002100u;  // PBL 1; SR already clear: the reset is over at once
    rxCur_ = nullptr;
    txCur_ = nullptr;
    rxBase_ = nullptr;
    txBase_ = nullptr;
    rxList_ = nullptr;
    txList_ = nullptr;
    rxSuspended_ = false;
    txSuspended_ = false;
    rxArrived_ = false;
    fifo_.clear();
    fifoBytes_ = 0;
    stats_ = Stats{};
}

// A suspended process resumes only on a demand; for receive, an arriving frame also counts.
void EthMac::rxPollDemand() {
    rxDemand_ = true;
    wake();
}

void EthMac::txPollDemand() {
    txDemand_ = true;
    wake();
}

// Sets both demands and re-evaluates the line, e.g. after the program changes DMAIER, before
// service runs.
void EthMac::kick() {
    rxDemand_ = true;
    txDemand_ = true;
    updateInterrupt();
    wake();
}

// Write-one-to-clear: bits outside 0x0001E7FF, such as the process-state fields, are never cleared
// here.
void EthMac::clearStatus(uint32_t bits) {
    // Summaries clear only when written; the sources behind them stay as they are.
    andBits(regs_->DMASR, ~(bits & 0x0001E7FFu));
}

// Returns a copy taken under the lock, so the counters are consistent with each other.
EthMac::Stats EthMac::stats() {
    sim::CpuSection section;
    std::lock_guard<std::mutex> g(lock_);
    return stats_;
}

// The line is re-evaluated after each new source, so the interrupt hook can fire once per
// setStatus.
void EthMac::setStatus(uint32_t bits) {
    orBits(regs_->DMASR, bits);
    updateInterrupt();
}

// Compare-and-swap replaces only the field in mask. On failure old receives the current value and
// the loop retries, so bits set by others in the meantime are kept.
void EthMac::setProcessState(uint32_t mask, uint32_t value) {
    uint32_t old = load(regs_->DMASR);
    while (!__atomic_compare_exchange_n(const_cast<uint32_t*>(&regs_->DMASR), &old, (old & ~mask) | value, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
    }
}

// NIS and AIS follow the enabled sources; the line is their enabled OR.
void EthMac::updateInterrupt() {
    // NIS and AIS are only ever set here; only clearStatus removes them. The line needs an enabled
    // summary together with an enabled source of the same kind.
    const uint32_t ier = load(regs_->DMAIER);
    const uint32_t sr = load(regs_->DMASR);
    uint32_t add = 0;
    if (sr & ier & ETH_DMA_NORMAL_FLAGS) add |= ETH_DMA_FLAG_NIS;
    if (sr & ier & ETH_DMA_ABNORMAL_FLAGS) add |= ETH_DMA_FLAG_AIS;
    if (add) orBits(regs_->DMASR, add);
    const uint32_t now = sr | add;
    const bool line = ((now & ier & ETH_DMA_FLAG_NIS) && (now & ier & ETH_DMA_NORMAL_FLAGS)) ||
                      ((now & ier & ETH_DMA_FLAG_AIS) && (now & ier & ETH_DMA_ABNORMAL_FLAGS));
    if (line && irq_) irq_(irqCtx_);
}

// A chained descriptor gives the next address in its Buffer2 field, and an end-of-ring flag
// returns to the list base. Otherwise the next descriptor follows, skipping DSL words: DSL 2 gives
// skip (8 >> 2) * 4 = 8 bytes.
volatile ETH_DMADESCTypeDef* EthMac::next(volatile ETH_DMADESCTypeDef* d, bool rx) {
    const uint32_t word = rx ? load(d->ControlBufferSize) : load(d->Status);
    const bool chained = (word & (rx ? ETH_DMARxDesc_RCH : ETH_DMATxDesc_TCH)) != 0;
    const bool endOfRing = (word & (rx ? ETH_DMARxDesc_RER : ETH_DMATxDesc_TER)) != 0;
    ETH_DMADESCTypeDef* base = rx ? rxBase_ : txBase_;
    if (chained) return reinterpret_cast<volatile ETH_DMADESCTypeDef*>(loadPtr(d->Buffer2NextDescAddr));
    if (endOfRing) return base;
    const uint32_t skip = ((load(regs_->DMABMR) & ETH_DMABMR_DSL) >> 2) * 4;
    return reinterpret_cast<volatile ETH_DMADESCTypeDef*>(reinterpret_cast<uintptr_t>(d + 1) + skip);
}

// Receive-all or promiscuous mode accepts every frame, and broadcast passes unless BFD is set. A
// multicast frame passes with PAM; without it, only an exact slot match lets it through. Slot
// bytes read low register first: byte 0 is lo bits 7 to 0, and byte 5 is hi bits 15 to 8.
bool EthMac::acceptAddress(const uint8_t* f) {
    const uint32_t ffr = load(regs_->MACFFR);
    if (ffr & (ETH_MACFFR_RA | ETH_MACFFR_PM)) return true;
    static const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(f, kBroadcast, 6) == 0) return (ffr & ETH_MACFFR_BFD) == 0;
    if ((f[0] & 1) && (ffr & ETH_MACFFR_PAM)) return true;
    const volatile uint32_t* slots = &regs_->MACA0HR;
    for (int i = 0; i < 4; ++i) {
        const uint32_t hi = load(slots[2 * i]), lo = load(slots[2 * i + 1]);
        if (i > 0 && (hi & ETH_MACA1HR_AE) == 0) continue;
        const uint8_t a[6] = {static_cast<uint8_t>(lo), static_cast<uint8_t>(lo >> 8), static_cast<uint8_t>(lo >> 16),
                              static_cast<uint8_t>(lo >> 24), static_cast<uint8_t>(hi), static_cast<uint8_t>(hi >> 8)};
        if (std::memcmp(f, a, 6) == 0) return true;
    }
    return false;
}

// A frame under 14 bytes is dropped without a count. A frame with a checksum error, when IPCO is
// set, is dropped unless DTCEFD is set.
void EthMac::receive(const uint8_t* frame, size_t len) {
    {
        sim::CpuSection section;
        std::lock_guard<std::mutex> g(lock_);
        if (len < 14) return;
        if ((load(regs_->MACCR) & ETH_MACCR_RE) == 0) {
            ++stats_.rxOff;
            return;
        }
        if (!acceptAddress(frame)) {
            ++stats_.rxFiltered;
            return;
        }
        std::vector<uint8_t> f(frame, frame + len);
        // Padding comes before the checksum check and the CRC, so the CRC covers the pad bytes.
        if (f.size() < kMinFrame) f.resize(kMinFrame, 0);
        if (load(regs_->MACCR) & ETH_MACCR_IPCO) {
            const uint32_t chk = ethCheckChecksums(f.data(), f.size());
            if ((chk & (kChkHeaderError | kChkPayloadError)) && (load(regs_->DMAOMR) & ETH_DMAOMR_DTCEFD) == 0) {
                ++stats_.rxBadChecksum;
                return;
            }
        }
        const uint32_t crc = ethCrc32(f.data(), f.size());
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(crc >> (8 * i)));
        if (fifoBytes_ + f.size() > kRxFifoBytes) {
            ++stats_.rxMissed;
            const uint32_t mfb = load(regs_->DMAMFBOCR);
            // The missed-frame counter stops at its largest value instead of wrapping.
            if ((mfb & ETH_DMAMFBOCR_MFC) != ETH_DMAMFBOCR_MFC) store(regs_->DMAMFBOCR, mfb + 1);
            return;
        }
        fifoBytes_ += f.size();
        fifo_.push_back(std::move(f));
        rxArrived_ = true;
    }
    // service() takes the same non-recursive mutex, so it is called only after the block above has
    // released it.
    service();
}

void EthMac::service() {
    sim::CpuSection section;
    std::lock_guard<std::mutex> g(lock_);
    // A transmit FIFO flush is modelled as finishing at once.
    andBits(regs_->DMAOMR, ~ETH_DMAOMR_FTF);  // a flush is over at once
    serviceTx();
    serviceRx();
}

void EthMac::serviceTx() {
    const bool demand = txDemand_.exchange(false);
    // A changed list makes the process start again at its head.
    if (ETH_DMADESCTypeDef* list = txList_.load(); list != txBase_) {
        txBase_ = list;
        txCur_ = list;
    }
    // txCur_ is kept, so setting ST again resumes at the same descriptor.
    if ((load(regs_->DMAOMR) & ETH_DMAOMR_ST) == 0 || txCur_ == nullptr) {
        setProcessState(ETH_DMASR_TPS, ETH_DMA_TransmitProcess_Stopped);
        return;
    }
    // A suspended transmit stays suspended until a poll demand.
    if (txSuspended_ && !demand) return;
    txSuspended_ = false;
    std::vector<uint8_t> frame;
    for (;;) {
        // Each pass sends one frame. The loop ends only at a descriptor the CPU owns.
        volatile ETH_DMADESCTypeDef* first = txCur_;
        uint32_t st = load(first->Status);
        if ((st & ETH_DMATxDesc_OWN) == 0) {
            // Suspend, then look once more: a descriptor handed over while
            // the flag was being set is not left behind.
            setProcessState(ETH_DMASR_TPS, ETH_DMA_TransmitProcess_Suspended);
            setStatus(ETH_DMA_FLAG_TBU);
            if (load(first->Status) & ETH_DMATxDesc_OWN) continue;
            txSuspended_ = true;
            return;
        }
        // Checksum insertion and padding follow the first descriptor of the frame only.
        const uint32_t cic = st & ETH_DMATxDesc_CIC;
        const bool pad = (st & ETH_DMATxDesc_DP) == 0;
        frame.clear();
        volatile ETH_DMADESCTypeDef* d = first;
        volatile ETH_DMADESCTypeDef* last = nullptr;
        std::vector<volatile ETH_DMADESCTypeDef*> used;
        // The guard caps a frame at 64 descriptors, so a ring of owned descriptors with no LS
        // cannot loop forever.
        for (int guard = 0; guard < 64; ++guard) {
            const uint32_t ds = load(d->Status);
            if ((ds & ETH_DMATxDesc_OWN) == 0) break;  // a frame cut short: sent as far as it goes
            used.push_back(d);
            const uint32_t sizes = load(d->ControlBufferSize);
            const size_t n1 = sizes & ETH_DMATxDesc_TBS1;
            // In a chained descriptor Buffer2 holds the next descriptor's address, so it carries
            // no data.
            const size_t n2 = (ds & ETH_DMATxDesc_TCH) ? 0 : (sizes & ETH_DMATxDesc_TBS2) >> 16;
            const uint8_t* b1 = reinterpret_cast<const uint8_t*>(loadPtr(d->Buffer1Addr));
            const uint8_t* b2 = reinterpret_cast<const uint8_t*>(loadPtr(d->Buffer2NextDescAddr));
            if (frame.size() + n1 + n2 <= kMaxGather) {
                if (n1) frame.insert(frame.end(), b1, b1 + n1);
                if (n2) frame.insert(frame.end(), b2, b2 + n2);
            }
            last = d;
            d = next(d, false);
            if (ds & ETH_DMATxDesc_LS) break;
        }
        bool inserted = true;
        // In bypass mode inserted stays true, so PCE is never set.
        if (cic != ETH_DMATxDesc_ChecksumByPass) inserted = ethInsertChecksums(frame.data(), frame.size(), cic);
        // Padding comes after insertion; the pad bytes lie beyond the IP total length and do not
        // change the checksums.
        if (pad && frame.size() < kMinFrame) frame.resize(kMinFrame, 0);
        // With TE off or no wire, the frame is still consumed and counted but not sent.
        if ((load(regs_->MACCR) & ETH_MACCR_TE) && wire_) wire_(wireCtx_, frame.data(), frame.size());
        ++stats_.txFrames;
        uint32_t lastStatus = 0;
        for (volatile ETH_DMADESCTypeDef* u : used) {
            // Clearing OWN hands the descriptor back. The error bits are rewritten, and PCE goes
            // only on the last descriptor when a requested insertion failed.
            uint32_t s = load(u->Status) & ~(ETH_DMATxDesc_OWN | ETH_DMATxDesc_IHE | ETH_DMATxDesc_ES | ETH_DMATxDesc_PCE);
            if (u == last) {
                if (cic != ETH_DMATxDesc_ChecksumByPass && !inserted) s |= ETH_DMATxDesc_PCE;
                lastStatus = s;
            }
            store(u->Status, s);
        }
        txCur_ = d;
        if (lastStatus & ETH_DMATxDesc_IC) setStatus(ETH_DMA_FLAG_T);
        setProcessState(ETH_DMASR_TPS, 0x00100000u);  // running, fetching the next descriptor
    }
}

void EthMac::serviceRx() {
    // A frame that arrived counts as a demand, so a suspended receive resumes on arrival.
    const bool demand = rxDemand_.exchange(false) || rxArrived_;
    rxArrived_ = false;
    if (ETH_DMADESCTypeDef* list = rxList_.load(); list != rxBase_) {
        rxBase_ = list;
        rxCur_ = list;
    }
    if ((load(regs_->DMAOMR) & ETH_DMAOMR_SR) == 0 || rxCur_ == nullptr) {
        setProcessState(ETH_DMASR_RPS, ETH_DMA_ReceiveProcess_Stopped);
        return;
    }
    if (rxSuspended_ && !demand) return;
    rxSuspended_ = false;
    const bool enhanced = (load(regs_->DMABMR) & ETH_DMABMR_EDE) != 0;
    const bool offload = (load(regs_->MACCR) & ETH_MACCR_IPCO) != 0;
    while (!fifo_.empty()) {
        const std::vector<uint8_t>& f = fifo_.front();
        // Every descriptor the frame needs must be the DMA's before it is written.
        std::vector<volatile ETH_DMADESCTypeDef*> plan;
        // Collects owned descriptors until their buffers hold the whole frame, including the CRC:
        // a 1000-byte frame with 512-byte buffers plans 2 descriptors (room 1024). Meeting a
        // descriptor the CPU owns leaves the frame queued and suspends.
        size_t room = 0;
        volatile ETH_DMADESCTypeDef* d = rxCur_;
        while (room < f.size() && plan.size() < 64) {
            if ((load(d->Status) & ETH_DMARxDesc_OWN) == 0) {
                setProcessState(ETH_DMASR_RPS, ETH_DMA_ReceiveProcess_Suspended);
                setStatus(ETH_DMA_FLAG_RBU);
                rxSuspended_ = true;
                return;
            }
            const uint32_t sizes = load(d->ControlBufferSize);
            const size_t n = (sizes & ETH_DMARxDesc_RBS1) + ((sizes & ETH_DMARxDesc_RCH) ? 0 : (sizes & ETH_DMARxDesc_RBS2) >> 16);
            // A descriptor with no buffer ends the plan, and the frame is then dropped below.
            if (n == 0) break;  // a descriptor without a buffer cannot take the frame
            plan.push_back(d);
            room += n;
            d = next(d, true);
        }
        if (room < f.size()) {  // no buffers to hold it: dropped, as an overflow
            ++stats_.rxMissed;
            fifoBytes_ -= f.size();
            fifo_.pop_front();
            continue;
        }
        // The last 4 bytes are the CRC and stay out of the checksum check.
        uint32_t chk = offload ? ethCheckChecksums(f.data(), f.size() - 4) : 0;
        size_t off = 0;
        for (size_t i = 0; i < plan.size(); ++i) {
            volatile ETH_DMADESCTypeDef* u = plan[i];
            const uint32_t sizes = load(u->ControlBufferSize);
            size_t n1 = sizes & ETH_DMARxDesc_RBS1;
            size_t n2 = (sizes & ETH_DMARxDesc_RCH) ? 0 : (sizes & ETH_DMARxDesc_RBS2) >> 16;
            // Buffer 1 fills first, then buffer 2, so only the last descriptor can be partly
            // filled.
            const size_t c1 = std::min(n1, f.size() - off);
            std::memcpy(reinterpret_cast<uint8_t*>(loadPtr(u->Buffer1Addr)), f.data() + off, c1);
            off += c1;
            if (n2 && off < f.size()) {
                const size_t c2 = std::min(n2, f.size() - off);
                std::memcpy(reinterpret_cast<uint8_t*>(loadPtr(u->Buffer2NextDescAddr)), f.data() + off, c2);
                off += c2;
            }
            // Status is built afresh with OWN absent. The length includes the CRC: a padded
            // 60-byte frame reports 64.
            uint32_t s = 0;
            if (i == 0) s |= ETH_DMARxDesc_FS;
            if (i + 1 == plan.size()) {
                s |= ETH_DMARxDesc_LS | (static_cast<uint32_t>(f.size()) << ETH_DMARXDESC_FRAME_LENGTHSHIFT);
                // A type/length of 0x0600 or more is an Ethernet II type rather than an 802.3
                // length.
                if (be16(f.data() + 12) >= 0x0600) s |= ETH_DMARxDesc_FT;
                if (chk & kChkHeaderError) s |= ETH_DMARxDesc_IPV4HCE | ETH_DMARxDesc_ES;
                if (enhanced) {
                    uint32_t ext = 0;
                    if (chk & kChkIpv4) {
                        ext |= ETH_DMAPTPRxDesc_IPV4PR;
                        const uint8_t proto = f[14 + 9];
                        // Payload type codes: UDP 1, TCP 2, ICMP 3. f[14 + 9] is inside the frame
                        // because kChkIpv4 means the IPv4 parse succeeded.
                        ext |= proto == kProtoUdp ? 1u : proto == kProtoTcp ? 2u : proto == kProtoIcmp ? 3u : 0u;
                        if (chk & kChkHeaderError) ext |= ETH_DMAPTPRxDesc_IPHE;
                        if (chk & kChkPayloadError) ext |= ETH_DMAPTPRxDesc_IPPE;
                        if (!(chk & kChkPayload)) ext |= ETH_DMAPTPRxDesc_IPCB;
                        // With enhanced descriptors this bit announces the extended status.
                        // Without them, the same bit reports a payload checksum error.
                        s |= ETH_DMARxDesc_MAMPCE;  // extended status available
                    }
                    store(u->ExtendedStatus, ext);
                } else if (chk & kChkPayloadError) {
                    s |= ETH_DMARxDesc_MAMPCE;
                }
            }
            store(u->Status, s);  // OWN cleared: the frame is the CPU's
        }
        // The next frame starts at the descriptor after the last one planned.
        rxCur_ = d;
        fifoBytes_ -= f.size();
        fifo_.pop_front();
        ++stats_.rxFrames;
        // DIC in the last descriptor suppresses the receive interrupt for this frame.
        if ((load(plan.back()->ControlBufferSize) & ETH_DMARxDesc_DIC) == 0) setStatus(ETH_DMA_FLAG_R);
    }
    // As the chip: the next descriptor is fetched before the next frame is
    // awaited, so a ring the CPU holds whole shows as suspended at once.
    if ((load(rxCur_->Status) & ETH_DMARxDesc_OWN) == 0) {
        // rxCur_ is non-null here because the stopped check above returned otherwise.
        setProcessState(ETH_DMASR_RPS, ETH_DMA_ReceiveProcess_Suspended);
        setStatus(ETH_DMA_FLAG_RBU);
        rxSuspended_ = true;
        return;
    }
    // The next descriptor is the DMA's and the FIFO is empty, so the process waits for a frame.
    setProcessState(ETH_DMASR_RPS, ETH_DMA_ReceiveProcess_Waiting);
}

} // namespace stm32sim
