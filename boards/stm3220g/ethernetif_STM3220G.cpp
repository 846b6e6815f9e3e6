// lwIP network interface of the STM3220G-EVAL Ethernet port. See
// ethernetif_STM3220G.h.
#include "ethernetif_STM3220G.h"

#include "stm32f2x7_eth.h"
#include "stm32f2x7_eth_bsp.h"

#include "lwip/etharp.h"
#include "lwip/sys.h"

extern "C" {

struct netif* g_NetIf;
sys_sem_t EthRXsem;
sys_mutex_t MyMutex;

// DMA rings and buffers: live for the run, shared with the DMA.
alignas(8) ETH_DMADESCTypeDef DMARxDscrTab[ETH_RXBUFNB];
alignas(8) ETH_DMADESCTypeDef DMATxDscrTab[ETH_TXBUFNB];
alignas(8) uint8_t Rx_Buff[ETH_RXBUFNB][ETH_RX_BUF_SIZE];
alignas(8) uint8_t Tx_Buff[ETH_TXBUFNB][ETH_TX_BUF_SIZE];

} // extern "C"

namespace {

// Set by low_level_input when it took a frame out of the ring, kept or not:
// the receive task then looks for another before it waits again.
bool g_FrameTaken;

// Buffers and descriptors change hands only after everything before is in memory.
void barrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

volatile ETH_DMADESCTypeDef* nextDesc(volatile ETH_DMADESCTypeDef* d) {
    return reinterpret_cast<volatile ETH_DMADESCTypeDef*>(d->Buffer2NextDescAddr);
}

// The frame from its segments into the chain, each segment's buffer in turn.
void copyFrame(struct pbuf* p, uint32_t length) {
    volatile ETH_DMADESCTypeDef* d = DMA_RX_FRAME_infos->FS_Rx_Desc;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < DMA_RX_FRAME_infos->Seg_Count && offset < length; ++i) {
        const uint32_t size = d->ControlBufferSize & ETH_DMARxDesc_RBS1;
        const uint32_t n = length - offset < size ? length - offset : size;
        pbuf_take_at(p, reinterpret_cast<const void*>(d->Buffer1Addr), static_cast<u16_t>(n), static_cast<u16_t>(offset));
        offset += n;
        d = nextDesc(d);
    }
}

} // namespace

extern "C" {

err_t ethernetif_init(struct netif* netif) {
    netif->name[0] = 'Q';
    netif->name[1] = 'N';
    netif->output = etharp_output;
    netif->linkoutput = low_level_output;
    netif->hwaddr_len = ETH_HWADDR_LEN;
    GetMACaddr(netif->hwaddr);
    netif->mtu = 1500;
    netif->flags = NETIF_FLAG_BROADCAST | NETIF_FLAG_ETHARP | NETIF_FLAG_LINK_UP;
    g_NetIf = netif;

    sys_sem_new(&EthRXsem, 0);
    sys_mutex_new(&MyMutex);

    ETH_MACAddressConfig(ETH_MAC_Address0, netif->hwaddr);
    ETH_DMATxDescChainInit(DMATxDscrTab, &Tx_Buff[0][0], ETH_TXBUFNB);
    ETH_DMARxDescChainInit(DMARxDscrTab, &Rx_Buff[0][0], ETH_RXBUFNB);
    for (ETH_DMADESCTypeDef& d : DMARxDscrTab) ETH_DMARxDescReceiveITConfig(&d, ENABLE);
    for (ETH_DMADESCTypeDef& d : DMATxDscrTab) ETH_DMATxDescChecksumInsertionConfig(&d, ETH_DMATxDesc_ChecksumTCPUDPICMPFull);

    sys_thread_new("Ethernet I/F", ethernetif_input, nullptr, 2048, 1);
    // Last: no receive interrupt before the semaphore, the mutex and the task exist.
    ETH_Start();
    return ERR_OK;
}

err_t low_level_output(struct netif*, struct pbuf* p) {
    sys_mutex_lock(&MyMutex);
    volatile ETH_DMADESCTypeDef* d = DMATxDescToSet;
    // A descriptor the DMA still owns, or a frame too long for one buffer: dropped.
    if ((d->Status & ETH_DMATxDesc_OWN) == 0 && p->tot_len <= ETH_TX_BUF_SIZE) {
        pbuf_copy_partial(p, reinterpret_cast<void*>(d->Buffer1Addr), p->tot_len, 0);
        ETH_Prepare_Transmit_Descriptors(p->tot_len);
    }
    sys_mutex_unlock(&MyMutex);
    return ERR_OK;
}

struct pbuf* low_level_input(struct netif*) {
    sys_mutex_lock(&MyMutex);
    struct pbuf* p = nullptr;
    const FrameTypeDef frame = ETH_Get_Received_Frame_interrupt();
    if (frame.descriptor != nullptr) {
        g_FrameTaken = true;
        if ((frame.descriptor->Status & ETH_DMARxDesc_ES) == 0) {
            p = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(frame.length), PBUF_POOL);
            if (p != nullptr) copyFrame(p, frame.length);
        }
        // The frame's descriptors back to the DMA, whether it was kept or not.
        volatile ETH_DMADESCTypeDef* d =
            DMA_RX_FRAME_infos->Seg_Count >= 2 ? DMA_RX_FRAME_infos->FS_Rx_Desc : frame.descriptor;
        barrier();
        for (uint32_t i = 0; i < DMA_RX_FRAME_infos->Seg_Count; ++i) {
            d->Status = ETH_DMARxDesc_OWN;
            d = nextDesc(d);
        }
        DMA_RX_FRAME_infos->Seg_Count = 0;
    }
    // A ring that ran dry suspended reception: start it again.
    if (ETH_GetDMAFlagStatus(ETH_DMA_FLAG_RBU) == SET) {
        ETH_DMAClearITPendingBit(ETH_DMA_IT_RBU);
        ETH_ResumeDMAReception();
    }
    sys_mutex_unlock(&MyMutex);
    return p;
}

void ethernetif_input(void*) {
    for (;;) {
        sys_arch_sem_wait(&EthRXsem, 0);
        // One signal may stand for several frames (they completed before the
        // interrupt was taken): take all there are.
        do {
            g_FrameTaken = false;
            struct pbuf* p = low_level_input(g_NetIf);
            if (p != nullptr && g_NetIf->input(p, g_NetIf) != ERR_OK) pbuf_free(p);
        } while (g_FrameTaken);
    }
}

void ETH_IRQHandler(void) {
    if (ETH_GetDMAFlagStatus(ETH_DMA_FLAG_R) == SET) sys_sem_signal(&EthRXsem);
    ETH_DMAClearITPendingBit(ETH_DMA_IT_R);
    ETH_DMAClearITPendingBit(ETH_DMA_IT_NIS);
}

// The pending bit is cleared before the PHY is read. Reading its status
// releases the PHY's output, so a cable change while the handler draws and
// prints makes a new edge: that edge stays pending and brings the handler
// back. Cleared afterwards, it would be erased, and the PHY, never read
// again, would hold its output asserted: no change would be reported again.
void EXTI15_10_IRQHandler(void) {
    if (EXTI_GetITStatus(EXTI_Line14) == RESET) return;
    EXTI_ClearITPendingBit(EXTI_Line14);
    Eth_Link_ITHandler(DP83848_PHY_ADDRESS);
}

} // extern "C"
