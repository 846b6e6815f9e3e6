// The Ethernet driver over the simulated MAC: descriptor hand-over both ways,
// ring wrap, the suspended receive process and its poll demand, the FIFO,
// checksum insertion on send, the checksum check on receive and the address
// filter. The MAC is serviced on the test's thread (no network thread), so
// every step is complete when the call returns.
#include "frames.h"

#include "stm32_eth_sim.h"
#include "stm32f2x7_eth.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using ef::Bytes;

// Four receive and four transmit descriptors with their buffers; the fixture value-initializes it,
// so every descriptor starts at zero before the chain-init calls in SetUp fill it.
struct Rings {
    alignas(8) ETH_DMADESCTypeDef rx[4];
    alignas(8) ETH_DMADESCTypeDef tx[4];
    alignas(8) uint8_t rxBuf[4][ETH_RX_BUF_SIZE];
    alignas(8) uint8_t txBuf[4][ETH_TX_BUF_SIZE];
};

class Mac : public testing::Test {
protected:
    // The order matters: ETH_DeInit resets the model before the callbacks are pointed at this
    // fixture, and both chains exist before ETH_Start. The count of interrupts is cleared only
    // after the start, so it holds only what the test itself caused.
    void SetUp() override {
        ETH_DeInit();
        mac().setWaker(nullptr, nullptr);
        // Each frame the MAC transmits is copied into wire with its exact length, so tests compare
        // whole frames byte for byte.
        mac().setWire([](void* self, const uint8_t* f, size_t n) { static_cast<Mac*>(self)->wire.emplace_back(f, f + n); },
                      this);
        mac().setInterrupt([](void* self) { ++static_cast<Mac*>(self)->interrupts; }, this);
        ETH_MACAddressConfig(ETH_MAC_Address0, ef::kBoardMac);
        // IPCO turns on the receive checksum check; MacCheck clears it again for its no-offload
        // case.
        ETH->MACCR = ETH->MACCR | ETH_MACCR_IPCO | ETH_MACCR_FES | ETH_MACCR_DM;
        // Enhanced descriptors, whose ExtendedStatus word the checksum-error test reads.
        ETH->DMABMR = ETH->DMABMR | ETH_DMABMR_EDE;
        ETH_DMATxDescChainInit(r.tx, &r.txBuf[0][0], 4);
        ETH_DMARxDescChainInit(r.rx, &r.rxBuf[0][0], 4);
        for (auto& d : r.rx) ETH_DMARxDescReceiveITConfig(&d, ENABLE);
        // Full insertion is the default for every transmit descriptor; MacInsert overrides it on
        // the next one only.
        for (auto& d : r.tx) ETH_DMATxDescChecksumInsertionConfig(&d, ETH_DMATxDesc_ChecksumTCPUDPICMPFull);
        ETH_DMAITConfig(ETH_DMA_IT_NIS | ETH_DMA_IT_R, ENABLE);
        ETH_Start();
        interrupts = 0;
    }

    static stm32sim::EthMac& mac() { return stm32sim::ethMac(); }

    // Fills the next transmit descriptor and hands it over, as the interface
    // does: only a descriptor the CPU owns is written.
    uint32_t send(const Bytes& f) {
        if (DMATxDescToSet->Status & ETH_DMATxDesc_OWN) return ETH_ERROR;
        std::memcpy(reinterpret_cast<void*>(DMATxDescToSet->Buffer1Addr), f.data(), f.size());
        // The driver refuses on its own too: a length above ETH_TX_BUF_SIZE, or a descriptor the
        // DMA still owns, gives ETH_ERROR.
        return ETH_Prepare_Transmit_Descriptors(static_cast<uint16_t>(f.size()));
    }

    // A frame to the board's MAC, len bytes in all, with n in its first payload byte so frames can
    // be told apart after they move around the rings.
    static Bytes numbered(int n, size_t len = 100) {
        Bytes f = ef::ethernet(ef::kBoardMac, ef::kPeerMac, 0x88B5, len - 14);
        f[14] = static_cast<uint8_t>(n);
        return f;
    }

    // Gives a received frame's descriptors back, as the interface does.
    static void giveBack() {
        // Walks Seg_Count descriptors from the first segment along the chain pointer; writing
        // Status as OWN alone also clears every status bit the DMA left there.
        volatile ETH_DMADESCTypeDef* d = DMA_RX_FRAME_infos->FS_Rx_Desc;
        for (uint32_t i = 0; i < DMA_RX_FRAME_infos->Seg_Count; ++i) {
            d->Status = ETH_DMARxDesc_OWN;
            d = reinterpret_cast<volatile ETH_DMADESCTypeDef*>(d->Buffer2NextDescAddr);
        }
        // Resetting the count lets the driver count the next frame's segments from zero.
        DMA_RX_FRAME_infos->Seg_Count = 0;
    }

    Rings r{};
    std::vector<Bytes> wire;
    int interrupts = 0;
};

// Six frames through four descriptors: frames 4 and 5 reuse tx[0] and tx[1], so the next
// descriptor to fill ends at tx[2] (6 mod 4). Each send completes before it returns, which is why
// OWN is already clear.
TEST_F(Mac, TransmitGivesEachDescriptorBackAndWrapsTheRing) {
    for (int n = 0; n < 6; ++n) {
        ASSERT_EQ(send(numbered(n)), ETH_SUCCESS) << "frame " << n;
        // The DMA is done with it: the descriptor is the CPU's again, and
        // the process waits, suspended, for the next one.
        EXPECT_EQ(r.tx[n % 4].Status & ETH_DMATxDesc_OWN, 0u);
        EXPECT_EQ(ETH_GetDMAFlagStatus(ETH_DMA_FLAG_TBU), SET);
        EXPECT_EQ(ETH_GetTransmitProcessState(), ETH_DMA_TransmitProcess_Suspended);
    }
    ASSERT_EQ(wire.size(), 6u);
    for (int n = 0; n < 6; ++n) EXPECT_EQ(wire[n], numbered(n)) << "frame " << n;
    EXPECT_EQ(DMATxDescToSet, &r.tx[2]);
    // Control bits of the descriptors stay as the driver set them.
    EXPECT_EQ(r.tx[0].Status & (ETH_DMATxDesc_TCH | ETH_DMATxDesc_CIC), ETH_DMATxDesc_TCH | ETH_DMATxDesc_CIC);
}

// With transmission stopped, four sends fill the ring and every descriptor stays with the DMA. The
// fifth is refused both by the fixture's check and by the driver. The next descriptor has wrapped
// to tx[0], still the DMA's. Enabling transmission sends all four queued frames at once, in ring
// order.
TEST_F(Mac, TransmitIsRefusedWhileTheDmaOwnsTheDescriptor) {
    ETH_DMATransmissionCmd(DISABLE);
    for (int n = 0; n < 4; ++n) ASSERT_EQ(send(numbered(n)), ETH_SUCCESS);
    EXPECT_EQ(send(numbered(4)), ETH_ERROR);
    EXPECT_EQ(ETH_Prepare_Transmit_Descriptors(100), ETH_ERROR);
    EXPECT_TRUE(wire.empty());
    EXPECT_EQ(DMATxDescToSet, &r.tx[0]);
    ETH_DMATransmissionCmd(ENABLE);
    ASSERT_EQ(wire.size(), 4u);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(wire[n][14], n);
    EXPECT_EQ(send(numbered(4)), ETH_SUCCESS);
    EXPECT_EQ(wire.size(), 5u);
}

// 20 bytes are padded to the 60-byte minimum (without CRC); 1514 still fits one buffer; one byte
// more than a buffer is refused.
TEST_F(Mac, ShortFramesArePaddedAndLongOnesRefused) {
    ASSERT_EQ(send(numbered(1, 20)), ETH_SUCCESS);
    ASSERT_EQ(wire.size(), 1u);
    EXPECT_EQ(wire[0].size(), 60u);
    ASSERT_EQ(send(numbered(2, 1514)), ETH_SUCCESS);  // MTU 1500 + header: one buffer
    EXPECT_EQ(wire.back().size(), 1514u);
    EXPECT_EQ(ETH_Prepare_Transmit_Descriptors(ETH_TX_BUF_SIZE + 1), ETH_ERROR);
}

// cic is the checksum-insertion value written into the descriptor; headerOk and payloadOk are what
// the check in frames.h, computed apart from the MAC model, should find on the wire.
struct InsertCase {
    const char* name;
    uint8_t proto;
    uint32_t cic;
    bool fragment;
    bool headerOk, payloadOk;
};

class MacInsert : public Mac, public testing::WithParamInterface<InsertCase> {};

// ipv4 leaves every checksum field 0, so any correct checksum on the wire was put there by the
// MAC. TCP gets 60 payload bytes to hold its 20-byte header; the others get 33, an odd length that
// exercises the trailing single byte.
TEST_P(MacInsert, ChecksumsAsTheDescriptorAsks) {
    const InsertCase& c = GetParam();
    ETH_DMATxDescChecksumInsertionConfig(const_cast<ETH_DMADESCTypeDef*>(DMATxDescToSet), c.cic);
    ef::Ip p;
    p.proto = c.proto;
    p.payload = c.proto == ef::kTcp ? 60 : 33;  // an odd length for the others
    p.fragment = c.fragment;
    Bytes f = ef::ipv4(ef::kPeerMac, p);
    // Worked for TCP: 0xC0A8+0x0101+0xC0A8+0x010A+6+60 = 0x1839D, folded to 0x839D+1 = 0x839E,
    // stored uncomplemented.
    if (c.cic == ETH_DMATxDesc_ChecksumTCPUDPICMPSegment) {
        // Segment mode: the program leaves the pseudo-header sum in the field.
        uint64_t s = ef::pseudo(f, c.proto, ef::get16(f, 16) - 20u);
        while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
        ef::put16(f, 34 + ef::checksumAt(c.proto), static_cast<uint32_t>(s));
    }
    ASSERT_EQ(send(f), ETH_SUCCESS);
    ASSERT_EQ(wire.size(), 1u);
    EXPECT_EQ(ef::headerOk(wire[0]), c.headerOk);
    EXPECT_EQ(ef::payloadOk(wire[0]), c.payloadOk);
}

// Header-only leaves the payload field 0 and bypass inserts nothing; with the fragment flag set,
// only the header checksum is expected to be filled.
const InsertCase kInsert[] = {
    {"UdpFull", ef::kUdp, ETH_DMATxDesc_ChecksumTCPUDPICMPFull, false, true, true},
    {"TcpFull", ef::kTcp, ETH_DMATxDesc_ChecksumTCPUDPICMPFull, false, true, true},
    {"IcmpFull", ef::kIcmp, ETH_DMATxDesc_ChecksumTCPUDPICMPFull, false, true, true},
    {"TcpSegment", ef::kTcp, ETH_DMATxDesc_ChecksumTCPUDPICMPSegment, false, true, true},
    {"TcpHeaderOnly", ef::kTcp, ETH_DMATxDesc_ChecksumIPV4Header, false, true, false},
    {"TcpBypass", ef::kTcp, ETH_DMATxDesc_ChecksumByPass, false, false, false},
    {"FragmentHeaderOnly", ef::kUdp, ETH_DMATxDesc_ChecksumTCPUDPICMPFull, true, true, false},
};
// The case's name becomes the test's name suffix.
INSTANTIATE_TEST_SUITE_P(Tx, MacInsert, testing::ValuesIn(kInsert),
                         [](const testing::TestParamInfo<InsertCase>& i) { return std::string(i.param.name); });

// The 42-byte ARP request is padded to 60 and the CRC appended, giving 64 in the length field; the
// driver then reports 60, the length without the CRC.
TEST_F(Mac, ReceivedFrameCarriesItsCrcAndGoesToTheCpu) {
    const Bytes f = ef::arpRequest(ef::kPeerMac, ef::ip(192, 168, 1, 1), ef::ip(192, 168, 1, 10));  // 42 bytes
    mac().receive(f.data(), f.size());
    const uint32_t st = r.rx[0].Status;
    EXPECT_EQ(st & ETH_DMARxDesc_OWN, 0u);
    EXPECT_EQ(st & (ETH_DMARxDesc_FS | ETH_DMARxDesc_LS | ETH_DMARxDesc_ES | ETH_DMARxDesc_FT),
              ETH_DMARxDesc_FS | ETH_DMARxDesc_LS | ETH_DMARxDesc_FT);
    EXPECT_EQ((st & ETH_DMARxDesc_FL) >> ETH_DMARXDESC_FRAME_LENGTHSHIFT, 64u);  // padded to 60, and the CRC
    EXPECT_EQ(std::memcmp(r.rxBuf[0], f.data(), f.size()), 0);
    // The simulator's CRC over the 60 padded bytes, compared as a host-order word copied from the
    // four bytes after the padding.
    const uint32_t crc = stm32sim::ethCrc32(r.rxBuf[0], 60);
    uint32_t stored;
    std::memcpy(&stored, &r.rxBuf[0][60], 4);
    EXPECT_EQ(stored, crc);
    EXPECT_EQ(ETH_GetDMAFlagStatus(ETH_DMA_FLAG_R), SET);
    EXPECT_EQ(ETH_GetDMAFlagStatus(ETH_DMA_FLAG_NIS), SET);
    EXPECT_EQ(interrupts, 1);

    // The driver returns the frame's last descriptor and the first descriptor's buffer; here both
    // are rx[0].
    const FrameTypeDef frame = ETH_Get_Received_Frame_interrupt();
    EXPECT_EQ(frame.descriptor, &r.rx[0]);
    EXPECT_EQ(frame.length, 60u);
    EXPECT_EQ(frame.buffer, reinterpret_cast<uintptr_t>(r.rxBuf[0]));
    EXPECT_EQ(DMA_RX_FRAME_infos->Seg_Count, 1u);
    // Nothing more: the next descriptor is still the DMA's.
    EXPECT_EQ(ETH_Get_Received_Frame_interrupt().descriptor, nullptr);
    EXPECT_EQ(DMARxDescToGet, &r.rx[1]);

    // Clearing both pending bits leaves neither flag in DMASR.
    ETH_DMAClearITPendingBit(ETH_DMA_IT_R);
    ETH_DMAClearITPendingBit(ETH_DMA_IT_NIS);
    EXPECT_EQ(ETH->DMASR & (ETH_DMA_FLAG_R | ETH_DMA_FLAG_NIS), 0u);
}

// Five frames, four descriptors: the first four fill the ring and the fifth waits, so the
// buffer-unavailable flag is set and the receive process suspends.
TEST_F(Mac, FullRingSuspendsReceptionUntilAPollDemand) {
    for (int n = 0; n < 5; ++n) {
        const Bytes f = numbered(n);
        mac().receive(f.data(), f.size());
    }
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(r.rx[n].Status & ETH_DMARxDesc_OWN, 0u);
        EXPECT_EQ(r.rxBuf[n][14], n);
    }
    EXPECT_EQ(ETH_GetDMAFlagStatus(ETH_DMA_FLAG_RBU), SET);
    EXPECT_EQ(ETH_GetReceiveProcessState(), ETH_DMA_ReceiveProcess_Suspended);

    // The CPU takes the first frame and gives its descriptor back. The
    // suspended DMA does not look again by itself...
    ASSERT_EQ(ETH_Get_Received_Frame_interrupt().descriptor, &r.rx[0]);
    giveBack();
    ETH_DMAClearITPendingBit(ETH_DMA_IT_RBU);
    ETH_ResumeDMATransmission();  // some other demand: not the receive one
    EXPECT_NE(r.rx[0].Status & ETH_DMARxDesc_OWN, 0u);
    // ...until the poll demand: the fifth frame lands in the first descriptor.
    ETH_ResumeDMAReception();
    EXPECT_EQ(r.rx[0].Status & ETH_DMARxDesc_OWN, 0u);
    EXPECT_EQ(r.rxBuf[0][14], 4);
    // rxFrames counts all five, including the one that waited.
    EXPECT_EQ(mac().stats().rxFrames, 5u);
    // The ring is full again: the process suspends once more.
    EXPECT_EQ(ETH_GetDMAFlagStatus(ETH_DMA_FLAG_RBU), SET);
}

// No poll demand here: the arrival of a sixth frame restarts the suspended receiver, and the
// waiting fifth frame (n = 4) is written into the freed rx[0] first.
TEST_F(Mac, ANewFrameWakesASuspendedReceiverToo) {
    for (int n = 0; n < 5; ++n) {
        const Bytes f = numbered(n);
        mac().receive(f.data(), f.size());
    }
    ASSERT_EQ(ETH_Get_Received_Frame_interrupt().descriptor, &r.rx[0]);
    giveBack();
    const Bytes sixth = numbered(5);
    mac().receive(sixth.data(), sixth.size());
    EXPECT_EQ(r.rxBuf[0][14], 4);  // the oldest waiting frame first
}

// The first four frames fill the ring, so the next ones can only wait in the FIFO.
TEST_F(Mac, FramesBeyondTheFifoAreCountedAsMissed) {
    for (int n = 0; n < 4; ++n) {
        const Bytes f = numbered(n);
        mac().receive(f.data(), f.size());
    }
    // 1004 bytes each with the CRC: two fit the 2 KB FIFO, the third is lost.
    for (int n = 4; n < 7; ++n) {
        const Bytes f = numbered(n, 1000);
        mac().receive(f.data(), f.size());
    }
    // The missed-frame counter in DMAMFBOCR and the model's statistics both count the one lost
    // frame.
    EXPECT_EQ(ETH->DMAMFBOCR & ETH_DMAMFBOCR_MFC, 1u);
    EXPECT_EQ(mac().stats().rxMissed, 1u);
    // Two descriptors are freed, one frame at a time, so the two frames kept in the FIFO land in
    // rx[0] and rx[1] after the poll demand.
    for (int n = 0; n < 2; ++n) {
        ASSERT_NE(ETH_Get_Received_Frame_interrupt().descriptor, nullptr);
        giveBack();
    }
    ETH_ResumeDMAReception();
    EXPECT_EQ(r.rxBuf[0][14], 4);
    EXPECT_EQ(r.rxBuf[1][14], 5);
}

// Buffers are cut to 256 bytes with chaining kept. 600 bytes plus a 4-byte CRC make 604, split
// 256, 256 and 92 over three descriptors: FS only on the first, LS and the length only on the
// last. The driver hands over the last descriptor, the first buffer and 600 bytes.
TEST_F(Mac, FrameOverSeveralDescriptorsIsTakenWhole) {
    for (auto& d : r.rx) d.ControlBufferSize = ETH_DMARxDesc_RCH | 256;
    const Bytes f = numbered(9, 600);
    mac().receive(f.data(), f.size());
    EXPECT_EQ(r.rx[0].Status & (ETH_DMARxDesc_FS | ETH_DMARxDesc_LS), ETH_DMARxDesc_FS);
    EXPECT_EQ(r.rx[1].Status & (ETH_DMARxDesc_FS | ETH_DMARxDesc_LS), 0u);
    EXPECT_EQ(r.rx[2].Status & (ETH_DMARxDesc_FS | ETH_DMARxDesc_LS), ETH_DMARxDesc_LS);
    EXPECT_EQ((r.rx[2].Status & ETH_DMARxDesc_FL) >> ETH_DMARXDESC_FRAME_LENGTHSHIFT, 604u);
    const FrameTypeDef frame = ETH_Get_Received_Frame_interrupt();
    EXPECT_EQ(frame.descriptor, &r.rx[2]);
    EXPECT_EQ(frame.length, 600u);
    EXPECT_EQ(frame.buffer, reinterpret_cast<uintptr_t>(r.rxBuf[0]));
    EXPECT_EQ(DMA_RX_FRAME_infos->Seg_Count, 3u);
    EXPECT_EQ(DMA_RX_FRAME_infos->FS_Rx_Desc, &r.rx[0]);
    EXPECT_EQ(DMA_RX_FRAME_infos->LS_Rx_Desc, &r.rx[2]);
    EXPECT_EQ(std::memcmp(r.rxBuf[1], f.data() + 256, 256), 0);
}

// With reception off, the DMA writes nothing and the test sets statuses with OWN clear by hand. A
// first segment without a last one is counted (Seg_Count 1) but not handed over; once LS arrives
// with 300, the frame is 296 bytes without its CRC and spans two segments.
TEST_F(Mac, AFrameStillBeingWrittenIsNotHandedOver) {
    ETH_DMAReceptionCmd(DISABLE);  // the test plays the DMA
    r.rx[0].Status = ETH_DMARxDesc_FS;
    EXPECT_EQ(ETH_Get_Received_Frame_interrupt().descriptor, nullptr);
    EXPECT_EQ(DMA_RX_FRAME_infos->Seg_Count, 1u);
    r.rx[1].Status = ETH_DMARxDesc_LS | (300u << ETH_DMARXDESC_FRAME_LENGTHSHIFT);
    const FrameTypeDef frame = ETH_Get_Received_Frame_interrupt();
    EXPECT_EQ(frame.descriptor, &r.rx[1]);
    EXPECT_EQ(frame.length, 296u);
    EXPECT_EQ(frame.buffer, reinterpret_cast<uintptr_t>(r.rxBuf[0]));
    EXPECT_EQ(DMA_RX_FRAME_infos->Seg_Count, 2u);
}

// offload keeps IPCO set; delivered says whether the frame should reach rx[0].
struct CheckCase {
    const char* name;
    uint8_t proto;
    int spoil;  // 0 none, 1 header checksum, 2 payload checksum, 3 UDP sent without a checksum
    bool offload;
    bool delivered;
};

class MacCheck : public Mac, public testing::WithParamInterface<CheckCase> {};

// seal writes correct checksums, then one is spoiled. Spoil 2 flips a bit of the TCP, UDP or ICMP
// checksum field, and spoil 3 zeroes the UDP field, which still passes. A dropped frame leaves
// rx[0] with the DMA and counts one rxBadChecksum.
TEST_P(MacCheck, BadChecksumsAreDropped) {
    const CheckCase& c = GetParam();
    if (!c.offload) ETH->MACCR = ETH->MACCR & ~ETH_MACCR_IPCO;
    ef::Ip p;
    p.proto = c.proto;
    Bytes f = ef::ipv4(ef::kBoardMac, p);
    ef::seal(f);
    if (c.spoil == 1) f[24] ^= 0x01;
    if (c.spoil == 2) f[34 + ef::checksumAt(c.proto)] ^= 0x10;
    if (c.spoil == 3) ef::put16(f, 40, 0);
    mac().receive(f.data(), f.size());
    EXPECT_EQ((r.rx[0].Status & ETH_DMARxDesc_OWN) == 0, c.delivered);
    EXPECT_EQ(mac().stats().rxBadChecksum, c.delivered ? 0u : 1u);
}

// Without offload the MAC checks nothing, so even the bad TCP checksum is delivered.
const CheckCase kCheck[] = {
    {"GoodUdp", ef::kUdp, 0, true, true},
    {"GoodTcp", ef::kTcp, 0, true, true},
    {"GoodIcmp", ef::kIcmp, 0, true, true},
    {"BadHeader", ef::kUdp, 1, true, false},
    {"BadTcp", ef::kTcp, 2, true, false},
    {"BadUdp", ef::kUdp, 2, true, false},
    {"BadIcmp", ef::kIcmp, 2, true, false},
    {"UdpWithoutChecksum", ef::kUdp, 3, true, true},
    {"NoOffloadKeepsBadFrames", ef::kTcp, 2, false, true},
};
INSTANTIATE_TEST_SUITE_P(Rx, MacCheck, testing::ValuesIn(kCheck),
                         [](const testing::TestParamInfo<CheckCase>& i) { return std::string(i.param.name); });

// DTCEFD keeps frames with checksum errors in the ring. A header error sets ES and IPV4HCE in
// Status and IPHE in ExtendedStatus. Byte 50 is the TCP checksum (34 + 16): ES stays clear, while
// ExtendedStatus flags the payload error and an IPv4 packet, and its payload-type field reads 2
// for this TCP frame.
TEST_F(Mac, ChecksumErrorsAreMarkedWhenNotDropped) {
    ETH->DMAOMR = ETH->DMAOMR | ETH_DMAOMR_DTCEFD;
    ef::Ip p;
    p.proto = ef::kTcp;
    Bytes bad = ef::ipv4(ef::kBoardMac, p);
    ef::seal(bad);
    bad[24] ^= 0x01;
    mac().receive(bad.data(), bad.size());
    EXPECT_EQ(r.rx[0].Status & (ETH_DMARxDesc_OWN | ETH_DMARxDesc_ES | ETH_DMARxDesc_IPV4HCE),
              ETH_DMARxDesc_ES | ETH_DMARxDesc_IPV4HCE);
    EXPECT_NE(r.rx[0].ExtendedStatus & ETH_DMAPTPRxDesc_IPHE, 0u);
    Bytes payload = ef::ipv4(ef::kBoardMac, p);
    ef::seal(payload);
    payload[50] ^= 0x10;
    mac().receive(payload.data(), payload.size());
    EXPECT_EQ(r.rx[1].Status & ETH_DMARxDesc_ES, 0u);
    EXPECT_EQ(r.rx[1].ExtendedStatus & (ETH_DMAPTPRxDesc_IPPE | ETH_DMAPTPRxDesc_IPV4PR | ETH_DMAPTPRxDesc_IPPT),
              ETH_DMAPTPRxDesc_IPPE | ETH_DMAPTPRxDesc_IPV4PR | 2u);
}

// ffr is written to MACFFR as a whole, replacing the value the setup left there.
struct FilterCase {
    const char* name;
    uint8_t dst[6];
    uint32_t ffr;
    bool delivered;
};

class MacFilter : public Mac, public testing::WithParamInterface<FilterCase> {};

TEST_P(MacFilter, OnlyFramesForTheBoardPass) {
    const FilterCase& c = GetParam();
    ETH->MACFFR = c.ffr;
    const Bytes f = ef::ethernet(c.dst, ef::kPeerMac, 0x88B5, 50);
    mac().receive(f.data(), f.size());
    EXPECT_EQ((r.rx[0].Status & ETH_DMARxDesc_OWN) == 0, c.delivered);
}

// Another differs from the board's MAC only in the last byte. The multicast address passes only
// with pass-all-multicast, and promiscuous mode lets the other unicast address through.
const FilterCase kFilter[] = {
    {"Ours", {0x02, 0, 0, 0, 0, 0}, 0, true},
    {"Another", {0x02, 0, 0, 0, 0, 1}, 0, false},
    {"Broadcast", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, true},
    {"BroadcastDisabled", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ETH_MACFFR_BFD, false},
    {"MulticastNotJoined", {0x01, 0x00, 0x5E, 0, 0, 1}, 0, false},
    {"AllMulticast", {0x01, 0x00, 0x5E, 0, 0, 1}, ETH_MACFFR_PAM, true},
    {"Promiscuous", {0x02, 0, 0, 0, 0, 1}, ETH_MACFFR_PM, true},
};
INSTANTIATE_TEST_SUITE_P(Rx, MacFilter, testing::ValuesIn(kFilter),
                         [](const testing::TestParamInfo<FilterCase>& i) { return std::string(i.param.name); });

// With the MAC receiver off, no descriptor is used and the frame is counted in rxOff.
TEST_F(Mac, NothingIsReceivedWhileTheReceiverIsOff) {
    ETH_MACReceptionCmd(DISABLE);
    const Bytes f = numbered(1);
    mac().receive(f.data(), f.size());
    EXPECT_NE(r.rx[0].Status & ETH_DMARxDesc_OWN, 0u);
    EXPECT_EQ(mac().stats().rxOff, 1u);
}

} // namespace

// The kernel is linked for the host port the simulator sits on, never started.
extern "C" void IdleTask(void) {}
extern "C" void TIMcallBack(void) {}
