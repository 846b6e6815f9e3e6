// STM32F2x7 Ethernet MAC/DMA driver: the register block of the MAC and its
// DMA, the enhanced DMA descriptor, and the driver calls the board's network
// code uses, with the driver's names, fields and values. Layouts and bits from
// the STM32F20x/21x reference manual (RM0033, Ethernet chapter).
//
// Descriptors are the chip's enhanced format (eight words). Their two address
// words are uintptr_t: 32 bits on the chip, as the DMA reads them, and wide
// enough for a host pointer in the host build, where the simulated MAC reads
// them. The driver keeps one receive and one transmit ring (chained mode), set
// up by the chain-init calls; frames are expected to fit one buffer of
// ETH_MAX_PACKET_SIZE bytes.
//
// Also here: the few chip calls of the Ethernet bring-up that the peripheral
// library subset does not have (MCO1, the MII/RMII selection, the AHB1 reset)
// and the constants it needs for the Ethernet pins and interrupts.
#ifndef STM32F2X7_ETH_H
#define STM32F2X7_ETH_H

#include "stm32f2xx_stdperiph.h"

extern "C" {

// ---- register block ----
struct ETH_TypeDef {
    volatile uint32_t MACCR, MACFFR, MACHTHR, MACHTLR, MACMIIAR, MACMIIDR, MACFCR, MACVLANTR;
    uint32_t reserved0[2];
    volatile uint32_t MACRWUFFR, MACPMTCSR;
    uint32_t reserved1[2];
    volatile uint32_t MACSR, MACIMR;
    volatile uint32_t MACA0HR, MACA0LR, MACA1HR, MACA1LR, MACA2HR, MACA2LR, MACA3HR, MACA3LR;
    uint32_t reserved2[40];
    volatile uint32_t MMCCR, MMCRIR, MMCTIR, MMCRIMR, MMCTIMR;
    uint32_t reserved3[14];
    volatile uint32_t MMCTGFSCCR, MMCTGFMSCCR;
    uint32_t reserved4[5];
    volatile uint32_t MMCTGFCR;
    uint32_t reserved5[10];
    volatile uint32_t MMCRFCECR, MMCRFAECR;
    uint32_t reserved6[10];
    volatile uint32_t MMCRGUFCR;
    uint32_t reserved7[334];
    volatile uint32_t PTPTSCR, PTPSSIR, PTPTSHR, PTPTSLR, PTPTSHUR, PTPTSLUR, PTPTSAR, PTPTTHR, PTPTTLR;
    uint32_t reserved8[567];
    volatile uint32_t DMABMR, DMATPDR, DMARPDR, DMARDLAR, DMATDLAR, DMASR, DMAOMR, DMAIER, DMAMFBOCR, DMARSWTR;
    uint32_t reserved9[8];
    volatile uint32_t DMACHTDR, DMACHRDR, DMACHTBAR, DMACHRBAR;
};
static_assert(offsetof(ETH_TypeDef, MACMIIAR) == 0x10);
static_assert(offsetof(ETH_TypeDef, MACVLANTR) == 0x1C);
static_assert(offsetof(ETH_TypeDef, MACRWUFFR) == 0x28);
static_assert(offsetof(ETH_TypeDef, MACSR) == 0x38);
static_assert(offsetof(ETH_TypeDef, MACA0HR) == 0x40);
static_assert(offsetof(ETH_TypeDef, MACA3LR) == 0x5C);
static_assert(offsetof(ETH_TypeDef, MMCCR) == 0x100);
static_assert(offsetof(ETH_TypeDef, MMCTGFSCCR) == 0x14C);
static_assert(offsetof(ETH_TypeDef, MMCTGFCR) == 0x168);
static_assert(offsetof(ETH_TypeDef, MMCRFCECR) == 0x194);
static_assert(offsetof(ETH_TypeDef, MMCRGUFCR) == 0x1C4);
static_assert(offsetof(ETH_TypeDef, PTPTSCR) == 0x700);
static_assert(offsetof(ETH_TypeDef, PTPTTLR) == 0x720);
static_assert(offsetof(ETH_TypeDef, DMABMR) == 0x1000);
static_assert(offsetof(ETH_TypeDef, DMARDLAR) == 0x100C);
static_assert(offsetof(ETH_TypeDef, DMASR) == 0x1014);
static_assert(offsetof(ETH_TypeDef, DMAIER) == 0x101C);
static_assert(offsetof(ETH_TypeDef, DMARSWTR) == 0x1024);
static_assert(offsetof(ETH_TypeDef, DMACHTDR) == 0x1048);
static_assert(offsetof(ETH_TypeDef, DMACHRBAR) == 0x1054);

#define ETH_IRQn 61
#define EXTI15_10_IRQn 40

// ---- enhanced DMA descriptor ----
typedef struct {
    volatile uint32_t Status;              // TDES0 / RDES0
    volatile uint32_t ControlBufferSize;   // TDES1 / RDES1
    volatile uintptr_t Buffer1Addr;        // TDES2 / RDES2
    volatile uintptr_t Buffer2NextDescAddr;  // TDES3 / RDES3: next descriptor in chained mode
    volatile uint32_t ExtendedStatus;      // RDES4
    volatile uint32_t Reserved1;
    volatile uint32_t TimeStampLow;
    volatile uint32_t TimeStampHigh;
} ETH_DMADESCTypeDef;
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ETH_DMADESCTypeDef) == 32, "the chip's enhanced descriptor is eight words");
static_assert(offsetof(ETH_DMADESCTypeDef, Buffer2NextDescAddr) == 12);
static_assert(offsetof(ETH_DMADESCTypeDef, ExtendedStatus) == 16);
#endif

// A received frame as the driver hands it over: its length without the four
// CRC bytes, its first buffer, and its last descriptor (NULL: no frame).
typedef struct {
    uint32_t length;
    uintptr_t buffer;
    volatile ETH_DMADESCTypeDef* descriptor;
} FrameTypeDef;

// The frame being taken from the receive ring.
typedef struct {
    volatile ETH_DMADESCTypeDef* FS_Rx_Desc;
    volatile ETH_DMADESCTypeDef* LS_Rx_Desc;
    volatile uint32_t Seg_Count;
} ETH_DMA_Rx_Frame_infos;

// Largest frame with its CRC and a VLAN tag, plus slack: one buffer.
#define ETH_MAX_PACKET_SIZE 1524u
#define ETH_RX_BUF_SIZE ETH_MAX_PACKET_SIZE
#define ETH_TX_BUF_SIZE ETH_MAX_PACKET_SIZE

// Next transmit descriptor to fill, next receive descriptor to examine, the
// frame being taken.
extern volatile ETH_DMADESCTypeDef* DMATxDescToSet;
extern volatile ETH_DMADESCTypeDef* DMARxDescToGet;
extern ETH_DMA_Rx_Frame_infos* DMA_RX_FRAME_infos;

// Transmit descriptor bits.
#define ETH_DMATxDesc_OWN 0x80000000u
#define ETH_DMATxDesc_IC 0x40000000u
#define ETH_DMATxDesc_LS 0x20000000u
#define ETH_DMATxDesc_FS 0x10000000u
#define ETH_DMATxDesc_DC 0x08000000u
#define ETH_DMATxDesc_DP 0x04000000u
#define ETH_DMATxDesc_CIC 0x00C00000u
#define ETH_DMATxDesc_TER 0x00200000u
#define ETH_DMATxDesc_TCH 0x00100000u
#define ETH_DMATxDesc_IHE 0x00010000u
#define ETH_DMATxDesc_ES 0x00008000u
#define ETH_DMATxDesc_PCE 0x00001000u
#define ETH_DMATxDesc_TBS2 0x1FFF0000u
#define ETH_DMATxDesc_TBS1 0x00001FFFu
#define ETH_DMATxDesc_ChecksumByPass 0x00000000u
#define ETH_DMATxDesc_ChecksumIPV4Header 0x00400000u
#define ETH_DMATxDesc_ChecksumTCPUDPICMPSegment 0x00800000u
#define ETH_DMATxDesc_ChecksumTCPUDPICMPFull 0x00C00000u

// Receive descriptor bits.
#define ETH_DMARxDesc_OWN 0x80000000u
#define ETH_DMARxDesc_AFM 0x40000000u
#define ETH_DMARxDesc_FL 0x3FFF0000u
#define ETH_DMARxDesc_ES 0x00008000u
#define ETH_DMARxDesc_DE 0x00004000u
#define ETH_DMARxDesc_OE 0x00000800u
#define ETH_DMARxDesc_FS 0x00000200u
#define ETH_DMARxDesc_LS 0x00000100u
#define ETH_DMARxDesc_IPV4HCE 0x00000080u
#define ETH_DMARxDesc_FT 0x00000020u
#define ETH_DMARxDesc_CE 0x00000002u
#define ETH_DMARxDesc_MAMPCE 0x00000001u  // payload checksum error, or extended status available
#define ETH_DMARxDesc_DIC 0x80000000u
#define ETH_DMARxDesc_RBS2 0x1FFF0000u
#define ETH_DMARxDesc_RER 0x00008000u
#define ETH_DMARxDesc_RCH 0x00004000u
#define ETH_DMARxDesc_RBS1 0x00001FFFu
#define ETH_DMARXDESC_FRAME_LENGTHSHIFT 16
// Extended status (RDES4).
#define ETH_DMAPTPRxDesc_IPV4PR 0x00000040u
#define ETH_DMAPTPRxDesc_IPCB 0x00000020u
#define ETH_DMAPTPRxDesc_IPPE 0x00000010u
#define ETH_DMAPTPRxDesc_IPHE 0x00000008u
#define ETH_DMAPTPRxDesc_IPPT 0x00000007u  // 1 UDP, 2 TCP, 3 ICMP

// ---- register bits ----
// MACCR
#define ETH_MACCR_WD 0x00800000u
#define ETH_MACCR_JD 0x00400000u
#define ETH_MACCR_IFG 0x000E0000u
#define ETH_MACCR_CSD 0x00010000u
#define ETH_MACCR_FES 0x00004000u
#define ETH_MACCR_ROD 0x00002000u
#define ETH_MACCR_LM 0x00001000u
#define ETH_MACCR_DM 0x00000800u
#define ETH_MACCR_IPCO 0x00000400u
#define ETH_MACCR_RD 0x00000200u
#define ETH_MACCR_APCS 0x00000080u
#define ETH_MACCR_BL 0x00000060u
#define ETH_MACCR_DC 0x00000010u
#define ETH_MACCR_TE 0x00000008u
#define ETH_MACCR_RE 0x00000004u
// MACFFR
#define ETH_MACFFR_RA 0x80000000u
#define ETH_MACFFR_HPF 0x00000400u
#define ETH_MACFFR_SAF 0x00000200u
#define ETH_MACFFR_SAIF 0x00000100u
#define ETH_MACFFR_PCF 0x000000C0u
#define ETH_MACFFR_BFD 0x00000020u
#define ETH_MACFFR_PAM 0x00000010u
#define ETH_MACFFR_DAIF 0x00000008u
#define ETH_MACFFR_HM 0x00000004u
#define ETH_MACFFR_HU 0x00000002u
#define ETH_MACFFR_PM 0x00000001u
// MACMIIAR
#define ETH_MACMIIAR_PA 0x0000F800u
#define ETH_MACMIIAR_MR 0x000007C0u
#define ETH_MACMIIAR_CR 0x0000001Cu
#define ETH_MACMIIAR_CR_Div42 0x00000000u  // HCLK 60-100 MHz
#define ETH_MACMIIAR_CR_Div62 0x00000004u  // HCLK 100-120 MHz
#define ETH_MACMIIAR_CR_Div16 0x00000008u  // HCLK 20-35 MHz
#define ETH_MACMIIAR_CR_Div26 0x0000000Cu  // HCLK 35-60 MHz
#define ETH_MACMIIAR_MW 0x00000002u
#define ETH_MACMIIAR_MB 0x00000001u
// MACA1-3HR: address enable
#define ETH_MACA1HR_AE 0x80000000u
// DMABMR
#define ETH_DMABMR_AAB 0x02000000u
#define ETH_DMABMR_FPM 0x01000000u
#define ETH_DMABMR_USP 0x00800000u
#define ETH_DMABMR_RDP 0x007E0000u
#define ETH_DMABMR_FB 0x00010000u
#define ETH_DMABMR_RTPR 0x0000C000u
#define ETH_DMABMR_PBL 0x00003F00u
#define ETH_DMABMR_EDE 0x00000080u
#define ETH_DMABMR_DSL 0x0000007Cu
#define ETH_DMABMR_DA 0x00000002u
#define ETH_DMABMR_SR 0x00000001u
// DMASR: process states
#define ETH_DMASR_TPS 0x00700000u
#define ETH_DMASR_RPS 0x000E0000u
#define ETH_DMA_TransmitProcess_Stopped 0x00000000u
#define ETH_DMA_TransmitProcess_Suspended 0x00600000u
#define ETH_DMA_ReceiveProcess_Stopped 0x00000000u
#define ETH_DMA_ReceiveProcess_Waiting 0x00060000u
#define ETH_DMA_ReceiveProcess_Suspended 0x00080000u
// DMAOMR
#define ETH_DMAOMR_DTCEFD 0x04000000u
#define ETH_DMAOMR_RSF 0x02000000u
#define ETH_DMAOMR_DFRF 0x01000000u
#define ETH_DMAOMR_TSF 0x00200000u
#define ETH_DMAOMR_FTF 0x00100000u
#define ETH_DMAOMR_TTC 0x0001C000u
#define ETH_DMAOMR_ST 0x00002000u
#define ETH_DMAOMR_FEF 0x00000080u
#define ETH_DMAOMR_FUGF 0x00000040u
#define ETH_DMAOMR_RTC 0x00000018u
#define ETH_DMAOMR_OSF 0x00000004u
#define ETH_DMAOMR_SR 0x00000002u
// DMAMFBOCR: frames missed for want of a receive descriptor
#define ETH_DMAMFBOCR_MFC 0x0000FFFFu

// DMA status flags (DMASR) and interrupts (DMAIER); the same bit positions.
#define ETH_DMA_FLAG_NIS 0x00010000u
#define ETH_DMA_FLAG_AIS 0x00008000u
#define ETH_DMA_FLAG_ER 0x00004000u
#define ETH_DMA_FLAG_FBE 0x00002000u
#define ETH_DMA_FLAG_ET 0x00000400u
#define ETH_DMA_FLAG_RWT 0x00000200u
#define ETH_DMA_FLAG_RPS 0x00000100u
#define ETH_DMA_FLAG_RBU 0x00000080u
#define ETH_DMA_FLAG_R 0x00000040u
#define ETH_DMA_FLAG_TU 0x00000020u
#define ETH_DMA_FLAG_RO 0x00000010u
#define ETH_DMA_FLAG_TJT 0x00000008u
#define ETH_DMA_FLAG_TBU 0x00000004u
#define ETH_DMA_FLAG_TPS 0x00000002u
#define ETH_DMA_FLAG_T 0x00000001u
#define ETH_DMA_IT_NIS ETH_DMA_FLAG_NIS
#define ETH_DMA_IT_AIS ETH_DMA_FLAG_AIS
#define ETH_DMA_IT_ER ETH_DMA_FLAG_ER
#define ETH_DMA_IT_FBE ETH_DMA_FLAG_FBE
#define ETH_DMA_IT_ET ETH_DMA_FLAG_ET
#define ETH_DMA_IT_RWT ETH_DMA_FLAG_RWT
#define ETH_DMA_IT_RPS ETH_DMA_FLAG_RPS
#define ETH_DMA_IT_RBU ETH_DMA_FLAG_RBU
#define ETH_DMA_IT_R ETH_DMA_FLAG_R
#define ETH_DMA_IT_TU ETH_DMA_FLAG_TU
#define ETH_DMA_IT_RO ETH_DMA_FLAG_RO
#define ETH_DMA_IT_TJT ETH_DMA_FLAG_TJT
#define ETH_DMA_IT_TBU ETH_DMA_FLAG_TBU
#define ETH_DMA_IT_TPS ETH_DMA_FLAG_TPS
#define ETH_DMA_IT_T ETH_DMA_FLAG_T
// Normal and abnormal interrupt summaries are ORs of these (when enabled).
#define ETH_DMA_NORMAL_FLAGS (ETH_DMA_FLAG_T | ETH_DMA_FLAG_TBU | ETH_DMA_FLAG_R | ETH_DMA_FLAG_ER)
#define ETH_DMA_ABNORMAL_FLAGS                                                                       \
    (ETH_DMA_FLAG_TPS | ETH_DMA_FLAG_TJT | ETH_DMA_FLAG_RO | ETH_DMA_FLAG_TU | ETH_DMA_FLAG_RBU |     \
     ETH_DMA_FLAG_RPS | ETH_DMA_FLAG_RWT | ETH_DMA_FLAG_ET | ETH_DMA_FLAG_FBE)

// ---- results, MAC address slots, PHY registers ----
#define ETH_SUCCESS 1u
#define ETH_ERROR 0u

#define ETH_MAC_Address0 0x00u
#define ETH_MAC_Address1 0x08u
#define ETH_MAC_Address2 0x10u
#define ETH_MAC_Address3 0x18u

#define PHY_BCR 0
#define PHY_BSR 1
#define PHY_Reset 0x8000u
#define PHY_Loopback 0x4000u
#define PHY_FULLDUPLEX_100M 0x2100u
#define PHY_HALFDUPLEX_100M 0x2000u
#define PHY_FULLDUPLEX_10M 0x0100u
#define PHY_HALFDUPLEX_10M 0x0000u
#define PHY_AutoNegotiation 0x1000u
#define PHY_Restart_AutoNegotiation 0x0200u
#define PHY_Powerdown 0x0800u
#define PHY_Isolate 0x0400u
#define PHY_AutoNego_Complete 0x0020u
#define PHY_Linked_Status 0x0004u
// The board's PHY (DP83848) reports the negotiated mode in its status register.
#define PHY_SR 0x10
#define PHY_SPEED_STATUS 0x0002u   // set: 10 Mb/s
#define PHY_DUPLEX_STATUS 0x0004u  // set: full duplex

// ---- initialisation settings ----
typedef struct {
    // MAC
    uint32_t ETH_AutoNegotiation;
    uint32_t ETH_Watchdog;
    uint32_t ETH_Jabber;
    uint32_t ETH_InterFrameGap;
    uint32_t ETH_CarrierSense;
    uint32_t ETH_Speed;
    uint32_t ETH_ReceiveOwn;
    uint32_t ETH_LoopbackMode;
    uint32_t ETH_Mode;
    uint32_t ETH_ChecksumOffload;
    uint32_t ETH_RetryTransmission;
    uint32_t ETH_AutomaticPadCRCStrip;
    uint32_t ETH_BackOffLimit;
    uint32_t ETH_DeferralCheck;
    uint32_t ETH_ReceiveAll;
    uint32_t ETH_SourceAddrFilter;
    uint32_t ETH_PassControlFrames;
    uint32_t ETH_BroadcastFramesReception;
    uint32_t ETH_DestinationAddrFilter;
    uint32_t ETH_PromiscuousMode;
    uint32_t ETH_MulticastFramesFilter;
    uint32_t ETH_UnicastFramesFilter;
    uint32_t ETH_HashTableHigh;
    uint32_t ETH_HashTableLow;
    uint32_t ETH_PauseTime;
    uint32_t ETH_ZeroQuantaPause;
    uint32_t ETH_PauseLowThreshold;
    uint32_t ETH_UnicastPauseFrameDetect;
    uint32_t ETH_ReceiveFlowControl;
    uint32_t ETH_TransmitFlowControl;
    uint32_t ETH_VLANTagComparison;
    uint32_t ETH_VLANTagIdentifier;
    // DMA
    uint32_t ETH_DropTCPIPChecksumErrorFrame;
    uint32_t ETH_ReceiveStoreForward;
    uint32_t ETH_FlushReceivedFrame;
    uint32_t ETH_TransmitStoreForward;
    uint32_t ETH_TransmitThresholdControl;
    uint32_t ETH_ForwardErrorFrames;
    uint32_t ETH_ForwardUndersizedGoodFrames;
    uint32_t ETH_ReceiveThresholdControl;
    uint32_t ETH_SecondFrameOperate;
    uint32_t ETH_AddressAlignedBeats;
    uint32_t ETH_FixedBurst;
    uint32_t ETH_RxDMABurstLength;
    uint32_t ETH_TxDMABurstLength;
    uint32_t ETH_DescriptorSkipLength;
    uint32_t ETH_DMAArbitration;
} ETH_InitTypeDef;

// Values: the register bits they stand for (MACCR, MACFFR, MACFCR, MACVLANTR,
// DMAOMR, DMABMR), so that ETH_Init ORs them in.
#define ETH_AutoNegotiation_Enable 0x00000001u
#define ETH_AutoNegotiation_Disable 0x00000000u
#define ETH_Watchdog_Enable 0x00000000u
#define ETH_Watchdog_Disable 0x00800000u
#define ETH_Jabber_Enable 0x00000000u
#define ETH_Jabber_Disable 0x00400000u
#define ETH_InterFrameGap_96Bit 0x00000000u
#define ETH_CarrierSense_Enable 0x00000000u
#define ETH_CarrierSense_Disable 0x00010000u
#define ETH_Speed_10M 0x00000000u
#define ETH_Speed_100M 0x00004000u
#define ETH_ReceiveOwn_Enable 0x00000000u
#define ETH_ReceiveOwn_Disable 0x00002000u
#define ETH_LoopbackMode_Enable 0x00001000u
#define ETH_LoopbackMode_Disable 0x00000000u
#define ETH_Mode_FullDuplex 0x00000800u
#define ETH_Mode_HalfDuplex 0x00000000u
#define ETH_ChecksumOffload_Enable 0x00000400u
#define ETH_ChecksumOffload_Disable 0x00000000u
#define ETH_RetryTransmission_Enable 0x00000000u
#define ETH_RetryTransmission_Disable 0x00000200u
#define ETH_AutomaticPadCRCStrip_Enable 0x00000080u
#define ETH_AutomaticPadCRCStrip_Disable 0x00000000u
#define ETH_BackOffLimit_10 0x00000000u
#define ETH_DeferralCheck_Enable 0x00000010u
#define ETH_DeferralCheck_Disable 0x00000000u
#define ETH_ReceiveAll_Enable 0x80000000u
#define ETH_ReceiveAll_Disable 0x00000000u
#define ETH_SourceAddrFilter_Disable 0x00000000u
#define ETH_PassControlFrames_BlockAll 0x00000040u
#define ETH_BroadcastFramesReception_Enable 0x00000000u
#define ETH_BroadcastFramesReception_Disable 0x00000020u
#define ETH_DestinationAddrFilter_Normal 0x00000000u
#define ETH_DestinationAddrFilter_Inverse 0x00000008u
#define ETH_PromiscuousMode_Enable 0x00000001u
#define ETH_PromiscuousMode_Disable 0x00000000u
#define ETH_MulticastFramesFilter_PerfectHashTable 0x00000404u
#define ETH_MulticastFramesFilter_HashTable 0x00000004u
#define ETH_MulticastFramesFilter_Perfect 0x00000000u
#define ETH_MulticastFramesFilter_None 0x00000010u
#define ETH_UnicastFramesFilter_PerfectHashTable 0x00000402u
#define ETH_UnicastFramesFilter_HashTable 0x00000002u
#define ETH_UnicastFramesFilter_Perfect 0x00000000u
#define ETH_ZeroQuantaPause_Enable 0x00000000u
#define ETH_ZeroQuantaPause_Disable 0x00000080u
#define ETH_PauseLowThreshold_Minus4 0x00000000u
#define ETH_UnicastPauseFrameDetect_Disable 0x00000000u
#define ETH_ReceiveFlowControl_Disable 0x00000000u
#define ETH_TransmitFlowControl_Disable 0x00000000u
#define ETH_VLANTagComparison_16Bit 0x00000000u
#define ETH_DropTCPIPChecksumErrorFrame_Enable 0x00000000u
#define ETH_DropTCPIPChecksumErrorFrame_Disable 0x04000000u
#define ETH_ReceiveStoreForward_Enable 0x02000000u
#define ETH_ReceiveStoreForward_Disable 0x00000000u
#define ETH_FlushReceivedFrame_Enable 0x00000000u
#define ETH_FlushReceivedFrame_Disable 0x01000000u
#define ETH_TransmitStoreForward_Enable 0x00200000u
#define ETH_TransmitStoreForward_Disable 0x00000000u
#define ETH_TransmitThresholdControl_64Bytes 0x00000000u
#define ETH_ForwardErrorFrames_Enable 0x00000080u
#define ETH_ForwardErrorFrames_Disable 0x00000000u
#define ETH_ForwardUndersizedGoodFrames_Enable 0x00000040u
#define ETH_ForwardUndersizedGoodFrames_Disable 0x00000000u
#define ETH_ReceiveThresholdControl_64Bytes 0x00000000u
#define ETH_SecondFrameOperate_Enable 0x00000004u
#define ETH_SecondFrameOperate_Disable 0x00000000u
#define ETH_AddressAlignedBeats_Enable 0x02000000u
#define ETH_AddressAlignedBeats_Disable 0x00000000u
#define ETH_FixedBurst_Enable 0x00010000u
#define ETH_FixedBurst_Disable 0x00000000u
#define ETH_RxDMABurstLength_1Beat 0x00020000u
#define ETH_RxDMABurstLength_32Beat 0x00400000u
#define ETH_TxDMABurstLength_1Beat 0x00000100u
#define ETH_TxDMABurstLength_32Beat 0x00002000u
#define ETH_DMAArbitration_RoundRobin_RxTx_1_1 0x00000000u
#define ETH_DMAArbitration_RoundRobin_RxTx_2_1 0x00004000u
#define ETH_DMAArbitration_RoundRobin_RxTx_3_1 0x00008000u
#define ETH_DMAArbitration_RoundRobin_RxTx_4_1 0x0000C000u

// ---- driver calls ----
// Resets the MAC through the clock controller (the register block goes back
// to its reset values).
void ETH_DeInit(void);
// DMA software reset: the MAC and DMA registers go back to their reset
// values; the bit clears once the reset is done (which needs the PHY's clocks).
void ETH_SoftwareReset(void);
FlagStatus ETH_GetSoftwareResetStatus(void);
void ETH_StructInit(ETH_InitTypeDef* init);
// Resets the PHY at PHYAddress, then (auto-negotiation) waits a bounded time
// for the link and for the negotiation and takes speed and duplex from the
// PHY; configures the MAC and the DMA. ETH_ERROR on any time-out or when the
// PHY does not answer.
uint32_t ETH_Init(ETH_InitTypeDef* init, uint16_t PHYAddress);
// MDIO: bounded busy-waits. A read that times out gives 0 (ETH_ERROR).
uint16_t ETH_ReadPHYRegister(uint16_t PHYAddress, uint16_t PHYReg);
uint32_t ETH_WritePHYRegister(uint16_t PHYAddress, uint16_t PHYReg, uint16_t PHYValue);

void ETH_MACAddressConfig(uint32_t MacAddr, const uint8_t* Addr);
// Chains count descriptors over count buffers of ETH_*_BUF_SIZE bytes into a
// ring and makes it the DMA's list; receive descriptors are handed to the DMA.
void ETH_DMATxDescChainInit(ETH_DMADESCTypeDef* DMATxDescTab, uint8_t* TxBuff, uint32_t TxBuffCount);
void ETH_DMARxDescChainInit(ETH_DMADESCTypeDef* DMARxDescTab, uint8_t* RxBuff, uint32_t RxBuffCount);
void ETH_DMARxDescReceiveITConfig(ETH_DMADESCTypeDef* DMARxDesc, FunctionalState NewState);
void ETH_DMATxDescChecksumInsertionConfig(ETH_DMADESCTypeDef* DMATxDesc, uint32_t DMATxDesc_Checksum);

// MAC transmitter and receiver on, transmit FIFO flushed, DMA transmit and
// receive processes started.
void ETH_Start(void);
void ETH_MACTransmissionCmd(FunctionalState NewState);
void ETH_MACReceptionCmd(FunctionalState NewState);
void ETH_FlushTransmitFIFO(void);
void ETH_DMATransmissionCmd(FunctionalState NewState);
void ETH_DMAReceptionCmd(FunctionalState NewState);

// Hands DMATxDescToSet with FrameLength bytes in its buffer to the DMA and
// advances it; restarts a transmit DMA suspended for want of descriptors.
// ETH_ERROR (nothing done) when the DMA still owns the descriptor or the
// frame does not fit its buffer.
uint32_t ETH_Prepare_Transmit_Descriptors(uint16_t FrameLength);
// The next completely received frame, or one whose descriptor is NULL; fills
// DMA_RX_FRAME_infos and moves DMARxDescToGet past what it examined.
FrameTypeDef ETH_Get_Received_Frame_interrupt(void);
// Receive poll demand: a suspended receive DMA fetches its descriptor again.
void ETH_ResumeDMAReception(void);
void ETH_ResumeDMATransmission(void);

FlagStatus ETH_GetDMAFlagStatus(uint32_t ETH_DMA_FLAG);
void ETH_DMAClearFlag(uint32_t ETH_DMA_FLAG);
void ETH_DMAClearITPendingBit(uint32_t ETH_DMA_IT);
void ETH_DMAITConfig(uint32_t ETH_DMA_IT, FunctionalState NewState);
uint32_t ETH_GetReceiveProcessState(void);
uint32_t ETH_GetTransmitProcessState(void);

// ---- chip calls of the Ethernet bring-up ----
#ifndef RCC_AHB1Periph_ETH_MAC
#define RCC_AHB1Periph_ETH_MAC 0x02000000u
#define RCC_AHB1Periph_ETH_MAC_Tx 0x04000000u
#define RCC_AHB1Periph_ETH_MAC_Rx 0x08000000u
#define RCC_AHB1Periph_ETH_MAC_PTP 0x10000000u
#endif
#ifndef RCC_MCO1Source_HSE
#define RCC_MCO1Source_HSI 0x00000000u
#define RCC_MCO1Source_LSE 0x00200000u
#define RCC_MCO1Source_HSE 0x00400000u
#define RCC_MCO1Source_PLLCLK 0x00600000u
#define RCC_MCO1Div_1 0x00000000u
#define RCC_MCO1Div_2 0x04000000u
#endif
#ifndef SYSCFG_ETH_MediaInterface_MII
#define SYSCFG_ETH_MediaInterface_MII 0x00000000u
#define SYSCFG_ETH_MediaInterface_RMII 0x00000001u
#endif
#ifndef GPIO_AF_ETH
#define GPIO_AF_MCO 0x00
#define GPIO_AF_ETH 0x0B
#endif
#ifndef GPIO_PinSource0
#define GPIO_PinSource0 0x00
#define GPIO_PinSource1 0x01
#define GPIO_PinSource2 0x02
#define GPIO_PinSource3 0x03
#define GPIO_PinSource4 0x04
#define GPIO_PinSource5 0x05
#define GPIO_PinSource6 0x06
#define GPIO_PinSource7 0x07
#define GPIO_PinSource8 0x08
#define GPIO_PinSource9 0x09
#define GPIO_PinSource10 0x0A
#define GPIO_PinSource11 0x0B
#define GPIO_PinSource12 0x0C
#define GPIO_PinSource13 0x0D
#define GPIO_PinSource14 0x0E
#define GPIO_PinSource15 0x0F
#endif
#ifndef EXTI_Line14
#define EXTI_Line14 0x04000u
#endif
#ifndef EXTI_PortSourceGPIOB
#define EXTI_PortSourceGPIOB 0x01
#endif
#ifndef EXTI_PinSource14
#define EXTI_PinSource14 0x0E
#endif

// Clock output 1 (PA8): source and prescaler.
void RCC_MCO1Config(uint32_t source, uint32_t div);
void RCC_AHB1PeriphResetCmd(uint32_t periph, FunctionalState state);
// MII or RMII between the MAC and the PHY.
void SYSCFG_ETH_MediaInterfaceConfig(uint32_t mode);

} // extern "C"

#if VELKOR_SIM
extern ETH_TypeDef g_stm32EthSim;
#define ETH (&g_stm32EthSim)
#else
#define ETH (reinterpret_cast<ETH_TypeDef*>(0x40028000))
#endif

#endif
