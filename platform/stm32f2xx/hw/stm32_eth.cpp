// STM32F2x7 Ethernet driver: configuration, descriptor rings and the frame
// hand-over. Serves both builds: it programs registers and descriptors, and
// leaves to its backend (stm32_eth_port.h) what the chip does by itself.
//
// The descriptors are shared with the DMA: a descriptor is handed over by its
// OWN bit, written last, after a full barrier, so that the DMA never sees OWN
// before the buffer and the length are in memory.
#include "stm32_eth_port.h"

// The transmit descriptor the CPU fills next; set by the chain initialisation and advanced by each
// successful ETH_Prepare_Transmit_Descriptors.
volatile ETH_DMADESCTypeDef* DMATxDescToSet;
// The receive descriptor where the next scan starts; it moves past each descriptor the scan
// consumes.
volatile ETH_DMADESCTypeDef* DMARxDescToGet;
namespace {
// First and last descriptors and segment count of the frame being gathered. It lives between
// calls, so a frame whose segments arrive over several scans keeps its count.
ETH_DMA_Rx_Frame_infos g_rxFrame;
uint32_t g_rxCount;  // descriptors in the receive ring: the bound of one scan

// Bounded waits on the PHY, in MDIO reads (one read takes about 35 us at the
// 1.9 MHz management clock): reset about 0.1 s, link and negotiation about 10 s.
constexpr uint32_t kPhyResetReads = 0x0FFF;
constexpr uint32_t kPhyLinkReads = 0x4FFFF;
constexpr uint32_t kPhyNegotiationReads = 0x4FFFF;

// A sequentially consistent fence orders memory accesses for both the compiler and the CPU, which
// descriptor hand-over relies on.
void barrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

// In chained mode the second buffer field holds the address of the next descriptor, so this
// follows the ring.
template <typename T>
T* nextOf(volatile ETH_DMADESCTypeDef* d) {
    return reinterpret_cast<T*>(d->Buffer2NextDescAddr);
}

// Counts reads, not time. A failed read counts as one attempt and does not end the wait early; the
// result is true as soon as the masked value equals want.
bool waitPhy(uint16_t phy, uint16_t reg, uint16_t mask, uint16_t want, uint32_t reads) {
    for (uint32_t i = 0; i < reads; ++i) {
        uint16_t v = 0;
        if (stm32eth::phyRead(phy, reg, v) && (v & mask) == want) return true;
    }
    return false;
}

void setBits(volatile uint32_t& reg, uint32_t bits, bool on) { reg = on ? (reg | bits) : (reg & ~bits); }

} // namespace
// Points other code at the same frame state the receive scan updates.
ETH_DMA_Rx_Frame_infos* DMA_RX_FRAME_infos = &g_rxFrame;

extern "C" {

void ETH_DeInit(void) { stm32eth::deinit(); }

void ETH_SoftwareReset(void) { stm32eth::softwareReset(); }

// SR stays set while the DMA software reset is in progress.
FlagStatus ETH_GetSoftwareResetStatus(void) { return (ETH->DMABMR & ETH_DMABMR_SR) != 0 ? SET : RESET; }

void ETH_StructInit(ETH_InitTypeDef* init) {
    init->ETH_AutoNegotiation = ETH_AutoNegotiation_Enable;
    init->ETH_Watchdog = ETH_Watchdog_Enable;
    init->ETH_Jabber = ETH_Jabber_Enable;
    init->ETH_InterFrameGap = ETH_InterFrameGap_96Bit;
    init->ETH_CarrierSense = ETH_CarrierSense_Enable;
    // Speed and duplex here matter only with auto-negotiation disabled; otherwise ETH_Init
    // replaces them with what the PHY reports.
    init->ETH_Speed = ETH_Speed_100M;
    init->ETH_ReceiveOwn = ETH_ReceiveOwn_Enable;
    init->ETH_LoopbackMode = ETH_LoopbackMode_Disable;
    init->ETH_Mode = ETH_Mode_FullDuplex;
    init->ETH_ChecksumOffload = ETH_ChecksumOffload_Disable;
    init->ETH_RetryTransmission = ETH_RetryTransmission_Enable;
    init->ETH_AutomaticPadCRCStrip = ETH_AutomaticPadCRCStrip_Disable;
    init->ETH_BackOffLimit = ETH_BackOffLimit_10;
    init->ETH_DeferralCheck = ETH_DeferralCheck_Disable;
    init->ETH_ReceiveAll = ETH_ReceiveAll_Disable;
    init->ETH_SourceAddrFilter = ETH_SourceAddrFilter_Disable;
    init->ETH_PassControlFrames = ETH_PassControlFrames_BlockAll;
    init->ETH_BroadcastFramesReception = ETH_BroadcastFramesReception_Disable;
    init->ETH_DestinationAddrFilter = ETH_DestinationAddrFilter_Normal;
    init->ETH_PromiscuousMode = ETH_PromiscuousMode_Disable;
    init->ETH_MulticastFramesFilter = ETH_MulticastFramesFilter_Perfect;
    init->ETH_UnicastFramesFilter = ETH_UnicastFramesFilter_Perfect;
    init->ETH_HashTableHigh = 0;
    init->ETH_HashTableLow = 0;
    init->ETH_PauseTime = 0;
    init->ETH_ZeroQuantaPause = ETH_ZeroQuantaPause_Disable;
    init->ETH_PauseLowThreshold = ETH_PauseLowThreshold_Minus4;
    init->ETH_UnicastPauseFrameDetect = ETH_UnicastPauseFrameDetect_Disable;
    init->ETH_ReceiveFlowControl = ETH_ReceiveFlowControl_Disable;
    init->ETH_TransmitFlowControl = ETH_TransmitFlowControl_Disable;
    init->ETH_VLANTagComparison = ETH_VLANTagComparison_16Bit;
    init->ETH_VLANTagIdentifier = 0;
    init->ETH_DropTCPIPChecksumErrorFrame = ETH_DropTCPIPChecksumErrorFrame_Disable;
    init->ETH_ReceiveStoreForward = ETH_ReceiveStoreForward_Enable;
    init->ETH_FlushReceivedFrame = ETH_FlushReceivedFrame_Enable;
    init->ETH_TransmitStoreForward = ETH_TransmitStoreForward_Enable;
    init->ETH_TransmitThresholdControl = ETH_TransmitThresholdControl_64Bytes;
    init->ETH_ForwardErrorFrames = ETH_ForwardErrorFrames_Disable;
    init->ETH_ForwardUndersizedGoodFrames = ETH_ForwardUndersizedGoodFrames_Disable;
    init->ETH_ReceiveThresholdControl = ETH_ReceiveThresholdControl_64Bytes;
    init->ETH_SecondFrameOperate = ETH_SecondFrameOperate_Disable;
    init->ETH_AddressAlignedBeats = ETH_AddressAlignedBeats_Enable;
    init->ETH_FixedBurst = ETH_FixedBurst_Enable;
    init->ETH_RxDMABurstLength = ETH_RxDMABurstLength_32Beat;
    init->ETH_TxDMABurstLength = ETH_TxDMABurstLength_32Beat;
    init->ETH_DescriptorSkipLength = 0;
    init->ETH_DMAArbitration = ETH_DMAArbitration_RoundRobin_RxTx_1_1;
}

uint32_t ETH_Init(ETH_InitTypeDef* init, uint16_t PHYAddress) {
    // Management clock within 2.5 MHz for the AHB clock in use.
    const uint32_t hclk = SystemCoreClock;
    // At 120 MHz none of the bounds match and the divider stays 62: 120 / 62 is about 1.94 MHz. On
    // the 16 MHz HSI, 16 gives 1 MHz.
    uint32_t range = ETH_MACMIIAR_CR_Div62;
    if (hclk < 35000000u)
        range = ETH_MACMIIAR_CR_Div16;
    else if (hclk < 60000000u)
        range = ETH_MACMIIAR_CR_Div26;
    else if (hclk < 100000000u)
        range = ETH_MACMIIAR_CR_Div42;
    // Only the clock-range field of MACMIIAR changes.
    ETH->MACMIIAR = (ETH->MACMIIAR & ~ETH_MACMIIAR_CR) | range;

    // A PHY that does not answer reads as all ones: its reset bit never clears.
    if (!ETH_WritePHYRegister(PHYAddress, PHY_BCR, PHY_Reset)) return ETH_ERROR;
    if (!waitPhy(PHYAddress, PHY_BCR, PHY_Reset, 0, kPhyResetReads)) return ETH_ERROR;

    // Start from the caller's settings; the negotiated branch overwrites both.
    uint32_t speed = init->ETH_Speed;
    uint32_t mode = init->ETH_Mode;
    if (init->ETH_AutoNegotiation != ETH_AutoNegotiation_Disable) {
        // Link first, then restart negotiation, then wait for completion. Any failure returns
        // before a MAC or DMA register is written.
        if (!waitPhy(PHYAddress, PHY_BSR, PHY_Linked_Status, PHY_Linked_Status, kPhyLinkReads)) return ETH_ERROR;
        if (!ETH_WritePHYRegister(PHYAddress, PHY_BCR, PHY_AutoNegotiation | PHY_Restart_AutoNegotiation))
            return ETH_ERROR;
        if (!waitPhy(PHYAddress, PHY_BSR, PHY_AutoNego_Complete, PHY_AutoNego_Complete, kPhyNegotiationReads))
            return ETH_ERROR;
        uint16_t status = 0;
        if (!stm32eth::phyRead(PHYAddress, PHY_SR, status)) return ETH_ERROR;
        mode = (status & PHY_DUPLEX_STATUS) ? ETH_Mode_FullDuplex : ETH_Mode_HalfDuplex;
        // A set duplex bit gives full duplex, and a set speed bit gives 10 Mbit/s, a clear one 100
        // Mbit/s.
        speed = (status & PHY_SPEED_STATUS) ? ETH_Speed_10M : ETH_Speed_100M;
    } else {
        // Bit 8 selects full duplex and bit 13 100 Mbit/s, so 100 Mbit/s full duplex writes
        // 0x2100, with auto-negotiation and every other bit clear.
        const uint16_t bcr = static_cast<uint16_t>((mode == ETH_Mode_FullDuplex ? 0x0100u : 0u) |
                                                   (speed == ETH_Speed_100M ? 0x2000u : 0u));
        if (!ETH_WritePHYRegister(PHYAddress, PHY_BCR, bcr)) return ETH_ERROR;
    }

    // Clears every field the init structure supplies; other MACCR bits, TE and RE among them, keep
    // their state, so re-initialising does not switch the MAC on or off.
    const uint32_t macKeep = ~(ETH_MACCR_WD | ETH_MACCR_JD | ETH_MACCR_IFG | ETH_MACCR_CSD | ETH_MACCR_FES |
                               ETH_MACCR_ROD | ETH_MACCR_LM | ETH_MACCR_DM | ETH_MACCR_IPCO | ETH_MACCR_RD |
                               ETH_MACCR_APCS | ETH_MACCR_BL | ETH_MACCR_DC);
    ETH->MACCR = (ETH->MACCR & macKeep) | init->ETH_Watchdog | init->ETH_Jabber | init->ETH_InterFrameGap |
                 init->ETH_CarrierSense | speed | init->ETH_ReceiveOwn | init->ETH_LoopbackMode | mode |
                 init->ETH_ChecksumOffload | init->ETH_RetryTransmission | init->ETH_AutomaticPadCRCStrip |
                 init->ETH_BackOffLimit | init->ETH_DeferralCheck;
    // Each MAC register write is followed by macWriteSettle before the next MAC write.
    stm32eth::macWriteSettle();
    // MACFFR is assigned whole: any filter bit not supplied by the structure ends up clear.
    ETH->MACFFR = init->ETH_ReceiveAll | init->ETH_SourceAddrFilter | init->ETH_PassControlFrames |
                  init->ETH_BroadcastFramesReception | init->ETH_DestinationAddrFilter |
                  init->ETH_PromiscuousMode | init->ETH_MulticastFramesFilter | init->ETH_UnicastFramesFilter;
    stm32eth::macWriteSettle();
    ETH->MACHTHR = init->ETH_HashTableHigh;
    ETH->MACHTLR = init->ETH_HashTableLow;
    // The pause time occupies the upper 16 bits of MACFCR.
    ETH->MACFCR = (init->ETH_PauseTime << 16) | init->ETH_ZeroQuantaPause | init->ETH_PauseLowThreshold |
                  init->ETH_UnicastPauseFrameDetect | init->ETH_ReceiveFlowControl | init->ETH_TransmitFlowControl;
    stm32eth::macWriteSettle();
    ETH->MACVLANTR = init->ETH_VLANTagComparison | (init->ETH_VLANTagIdentifier & 0xFFFFu);
    stm32eth::macWriteSettle();

    // The DMA start bits and the FIFO flush keep their current state; every other operation-mode
    // field is replaced.
    const uint32_t omrKeep = ETH_DMAOMR_ST | ETH_DMAOMR_SR | ETH_DMAOMR_FTF;
    ETH->DMAOMR = (ETH->DMAOMR & omrKeep) | init->ETH_DropTCPIPChecksumErrorFrame | init->ETH_ReceiveStoreForward |
                  init->ETH_FlushReceivedFrame | init->ETH_TransmitStoreForward |
                  init->ETH_TransmitThresholdControl | init->ETH_ForwardErrorFrames |
                  init->ETH_ForwardUndersizedGoodFrames | init->ETH_ReceiveThresholdControl |
                  init->ETH_SecondFrameOperate;
    // Separate receive burst length (USP) and the eight-word descriptors (EDE).
    ETH->DMABMR = init->ETH_AddressAlignedBeats | init->ETH_FixedBurst | init->ETH_RxDMABurstLength |
                  init->ETH_TxDMABurstLength | ((init->ETH_DescriptorSkipLength & 0x1Fu) << 2) |
                  init->ETH_DMAArbitration | ETH_DMABMR_USP | ETH_DMABMR_EDE;
    // Tells the backend that control registers changed, so it acts on the new set-up.
    stm32eth::controlChanged();
    return ETH_SUCCESS;
}

uint16_t ETH_ReadPHYRegister(uint16_t PHYAddress, uint16_t PHYReg) {
    uint16_t v = 0;
    // A failed read yields ETH_ERROR narrowed to 16 bits instead of a register value.
    return stm32eth::phyRead(PHYAddress, PHYReg, v) ? v : static_cast<uint16_t>(ETH_ERROR);
}

uint32_t ETH_WritePHYRegister(uint16_t PHYAddress, uint16_t PHYReg, uint16_t PHYValue) {
    return stm32eth::phyWrite(PHYAddress, PHYReg, PHYValue) ? ETH_SUCCESS : ETH_ERROR;
}

// The address's first byte goes into the low register's lowest byte.
void ETH_MACAddressConfig(uint32_t MacAddr, const uint8_t* Addr) {
    // MacAddr is taken as a byte offset from MACA0HR: the high register sits at that offset and
    // the low register is the word after it.
    volatile uint32_t* high = &ETH->MACA0HR + MacAddr / 4;
    volatile uint32_t* low = high + 1;
    // Address 0 has its upper half written as zero; any other address keeps bits 16-31 of its high
    // register.
    const uint32_t keep = MacAddr == ETH_MAC_Address0 ? 0 : (*high & 0xFFFF0000u);
    *high = keep | (static_cast<uint32_t>(Addr[5]) << 8) | Addr[4];
    stm32eth::macWriteSettle();
    *low = (static_cast<uint32_t>(Addr[3]) << 24) | (static_cast<uint32_t>(Addr[2]) << 16) |
           (static_cast<uint32_t>(Addr[1]) << 8) | Addr[0];
    stm32eth::macWriteSettle();
}

void ETH_DMATxDescChainInit(ETH_DMADESCTypeDef* DMATxDescTab, uint8_t* TxBuff, uint32_t TxBuffCount) {
    // Each descriptor is chained (TCH) with OWN clear, so the CPU owns it, and gets its own slice
    // of TxBuff. With four descriptors the chain runs 0, 1, 2, 3 and back to 0.
    for (uint32_t i = 0; i < TxBuffCount; ++i) {
        ETH_DMADESCTypeDef* d = &DMATxDescTab[i];
        d->Status = ETH_DMATxDesc_TCH;
        d->ControlBufferSize = 0;
        d->Buffer1Addr = reinterpret_cast<uintptr_t>(&TxBuff[i * ETH_TX_BUF_SIZE]);
        d->Buffer2NextDescAddr = reinterpret_cast<uintptr_t>(&DMATxDescTab[i + 1 < TxBuffCount ? i + 1 : 0]);
    }
    DMATxDescToSet = DMATxDescTab;
    // The backend learns where the transmit ring starts.
    stm32eth::setTxList(DMATxDescTab);
}

void ETH_DMARxDescChainInit(ETH_DMADESCTypeDef* DMARxDescTab, uint8_t* RxBuff, uint32_t RxBuffCount) {
    for (uint32_t i = 0; i < RxBuffCount; ++i) {
        ETH_DMADESCTypeDef* d = &DMARxDescTab[i];
        // RCH marks the descriptor as chained; its low bits carry the buffer size.
        d->ControlBufferSize = ETH_DMARxDesc_RCH | ETH_RX_BUF_SIZE;
        d->Buffer1Addr = reinterpret_cast<uintptr_t>(&RxBuff[i * ETH_RX_BUF_SIZE]);
        d->Buffer2NextDescAddr = reinterpret_cast<uintptr_t>(&DMARxDescTab[i + 1 < RxBuffCount ? i + 1 : 0]);
        d->ExtendedStatus = 0;
        // Every other field is in memory before OWN gives the descriptor to the DMA, so it never
        // reads a half-built one.
        barrier();
        d->Status = ETH_DMARxDesc_OWN;
    }
    DMARxDescToGet = DMARxDescTab;
    // Any partly gathered frame is dropped, and the scan bound becomes the new ring length.
    g_rxFrame = {nullptr, nullptr, 0};
    g_rxCount = RxBuffCount;
    stm32eth::setRxList(DMARxDescTab);
}

void ETH_DMARxDescReceiveITConfig(ETH_DMADESCTypeDef* DMARxDesc, FunctionalState NewState) {
    // Setting DIC on DISABLE stops this descriptor's completion from raising the receive
    // interrupt.
    setBits(DMARxDesc->ControlBufferSize, ETH_DMARxDesc_DIC, NewState == DISABLE);
}

void ETH_DMATxDescChecksumInsertionConfig(ETH_DMADESCTypeDef* DMATxDesc, uint32_t DMATxDesc_Checksum) {
    // Only the CIC field changes; other status bits keep their value.
    DMATxDesc->Status = (DMATxDesc->Status & ~ETH_DMATxDesc_CIC) | (DMATxDesc_Checksum & ETH_DMATxDesc_CIC);
}

void ETH_MACTransmissionCmd(FunctionalState NewState) {
    setBits(ETH->MACCR, ETH_MACCR_TE, NewState != DISABLE);
    stm32eth::macWriteSettle();
    stm32eth::controlChanged();
}

void ETH_MACReceptionCmd(FunctionalState NewState) {
    setBits(ETH->MACCR, ETH_MACCR_RE, NewState != DISABLE);
    stm32eth::macWriteSettle();
    stm32eth::controlChanged();
}

void ETH_FlushTransmitFIFO(void) {
    ETH->DMAOMR = ETH->DMAOMR | ETH_DMAOMR_FTF;
    stm32eth::controlChanged();
}

void ETH_DMATransmissionCmd(FunctionalState NewState) {
    setBits(ETH->DMAOMR, ETH_DMAOMR_ST, NewState != DISABLE);
    stm32eth::controlChanged();
}

void ETH_DMAReceptionCmd(FunctionalState NewState) {
    setBits(ETH->DMAOMR, ETH_DMAOMR_SR, NewState != DISABLE);
    stm32eth::controlChanged();
}

// The MAC side comes up before the DMA feeds it, and the transmit FIFO is flushed before DMA
// transmission starts, so transmission begins from an empty FIFO.
void ETH_Start(void) {
    ETH_MACTransmissionCmd(ENABLE);
    ETH_FlushTransmitFIFO();
    ETH_MACReceptionCmd(ENABLE);
    ETH_DMATransmissionCmd(ENABLE);
    ETH_DMAReceptionCmd(ENABLE);
}

// Sends one frame the caller has already copied into the current descriptor's buffer. It fails if
// the DMA still owns that descriptor (the ring is full) or the frame exceeds one buffer.
uint32_t ETH_Prepare_Transmit_Descriptors(uint16_t FrameLength) {
    volatile ETH_DMADESCTypeDef* d = DMATxDescToSet;
    if ((d->Status & ETH_DMATxDesc_OWN) != 0 || FrameLength > ETH_TX_BUF_SIZE) return ETH_ERROR;
    d->ControlBufferSize = FrameLength & ETH_DMATxDesc_TBS1;
    barrier();
    // First and last segment together: every frame takes exactly one descriptor.
    d->Status = d->Status | ETH_DMATxDesc_FS | ETH_DMATxDesc_LS | ETH_DMATxDesc_OWN;
    // The DMA may have suspended just before OWN was set: the barrier orders
    // the hand-over before the look at its state.
    barrier();
    // TBU means the DMA stopped on a descriptor it did not own; clearing it and demanding a poll
    // makes it pick up the new one.
    if ((ETH->DMASR & ETH_DMA_FLAG_TBU) != 0) {
        stm32eth::clearStatus(ETH_DMA_FLAG_TBU);
        stm32eth::txPollDemand();
    }
    // The pointer advances only on success; a failed call leaves it where it was.
    DMATxDescToSet = nextOf<volatile ETH_DMADESCTypeDef>(d);
    return ETH_SUCCESS;
}

// Walks the descriptors the CPU owns, at most once round the ring: a first
// segment starts a frame, a last segment completes it.
FrameTypeDef ETH_Get_Received_Frame_interrupt(void) {
    // Zero length and null pointers mean no complete frame: either the next descriptor belongs to
    // the DMA or the frame's last segment has not arrived.
    FrameTypeDef frame = {0, 0, nullptr};
    // The bound stops a ring the CPU fully owns after one lap; before the receive chain is
    // initialised the count is 0 and nothing is scanned.
    for (uint32_t scanned = 0; scanned < g_rxCount; ++scanned) {
        volatile ETH_DMADESCTypeDef* d = DMARxDescToGet;
        const uint32_t status = d->Status;
        if (status & ETH_DMARxDesc_OWN) break;
        barrier();  // the buffer is read only after OWN was seen clear
        const bool first = (status & ETH_DMARxDesc_FS) != 0, last = (status & ETH_DMARxDesc_LS) != 0;
        // A first segment restarts the count even if an earlier frame never got its last segment.
        if (first) {
            g_rxFrame.FS_Rx_Desc = d;
            g_rxFrame.Seg_Count = 1;
        } else {
            g_rxFrame.Seg_Count = g_rxFrame.Seg_Count + 1;
        }
        DMARxDescToGet = nextOf<volatile ETH_DMADESCTypeDef>(d);
        if (!last) continue;
        g_rxFrame.LS_Rx_Desc = d;
        // A single-segment frame has the same first and last descriptor.
        if (g_rxFrame.Seg_Count == 1) g_rxFrame.FS_Rx_Desc = d;
        const uint32_t fl = (status & ETH_DMARxDesc_FL) >> ETH_DMARXDESC_FRAME_LENGTHSHIFT;
        // The frame length includes the 4-byte CRC: a length field of 64 gives 60, and anything
        // under 4 gives 0.
        frame.length = fl >= 4 ? fl - 4 : 0;
        // The data begins in the first segment's buffer; for a multi-segment frame it continues in
        // the descriptors after it. This function leaves them all owned by the CPU.
        frame.buffer = g_rxFrame.FS_Rx_Desc->Buffer1Addr;
        frame.descriptor = d;
        return frame;
    }
    return frame;
}

// Both resume calls only ask the backend for a poll demand; ownership is left to the caller.
void ETH_ResumeDMAReception(void) { stm32eth::rxPollDemand(); }
void ETH_ResumeDMATransmission(void) { stm32eth::txPollDemand(); }

FlagStatus ETH_GetDMAFlagStatus(uint32_t ETH_DMA_FLAG) { return (ETH->DMASR & ETH_DMA_FLAG) != 0 ? SET : RESET; }
// Flags and interrupt bits are cleared through the backend's clearStatus, not by writing DMASR
// here.
void ETH_DMAClearFlag(uint32_t ETH_DMA_FLAG) { stm32eth::clearStatus(ETH_DMA_FLAG); }
void ETH_DMAClearITPendingBit(uint32_t ETH_DMA_IT) { stm32eth::clearStatus(ETH_DMA_IT); }

void ETH_DMAITConfig(uint32_t ETH_DMA_IT, FunctionalState NewState) {
    // Updates the interrupt enables, then notifies the backend, as the other control writes do.
    setBits(ETH->DMAIER, ETH_DMA_IT, NewState != DISABLE);
    stm32eth::controlChanged();
}

// The state field is masked but not shifted down.
uint32_t ETH_GetReceiveProcessState(void) { return ETH->DMASR & ETH_DMASR_RPS; }
uint32_t ETH_GetTransmitProcessState(void) { return ETH->DMASR & ETH_DMASR_TPS; }

// ---- chip calls of the Ethernet bring-up ----

void RCC_MCO1Config(uint32_t source, uint32_t div) {
    constexpr uint32_t kMco1 = 0x00600000u, kMco1Pre = 0x07000000u;
    // Both arguments are masked to their fields, so stray bits cannot reach the rest of CFGR.
    RCC->CFGR = (RCC->CFGR & ~(kMco1 | kMco1Pre)) | (source & kMco1) | (div & kMco1Pre);
}

void RCC_AHB1PeriphResetCmd(uint32_t periph, FunctionalState state) {
    // ENABLE holds the peripherals in reset; they stay there until a second call with DISABLE.
    setBits(RCC->AHB1RSTR, periph, state != DISABLE);
}

// PMC bit 23: 0 MII, 1 RMII.
void SYSCFG_ETH_MediaInterfaceConfig(uint32_t mode) { setBits(SYSCFG->PMC, 1u << 23, mode != 0); }

} // extern "C"
