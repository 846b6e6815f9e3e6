// STM3220G-EVAL Ethernet bring-up and the PHY's link-change interrupt. See
// stm32f2x7_eth_bsp.h.
#include "stm32f2x7_eth_bsp.h"

#include "stm322xg_eval_lcd.h"
#include "stm32f2x7_eth.h"

#include <stdio.h>

// Also 0 when the DMA reset does not finish within kResetWaitLimit polls; ETH_BSP_Config reads it
// right after ETH_MACDMA_Config to decide whether to stop.
volatile uint32_t EthInitStatus = 0;
volatile uint8_t EthLinkStatus = 0;

namespace {

// The DMA reset finishes within a few hundred cycles once the PHY's clocks
// run; without them it never does, and the bound turns that into the
// reported start-up failure instead of a silent hang.
constexpr uint32_t kResetWaitLimit = 0x00100000;

void showLine(uint16_t line, const char* text) {
    LCD_DisplayStringLine(static_cast<uint16_t>(line * LCD_GetFont()->Height),
                          reinterpret_cast<uint8_t*>(const_cast<char*>(text)));
}

// One GPIO_Init call sets mode, speed and pull for every pin in the mask, but the alternate
// function is chosen per pin, so the loop walks bits 0 to 15: mask 0x0086 sets it on pins 1, 2 and
// 7.
void pinsAlternate(GPIO_TypeDef* port, uint16_t pins, uint8_t function) {
    GPIO_InitTypeDef init;
    init.GPIO_Pin = pins;
    init.GPIO_Mode = GPIO_Mode_AF;
    init.GPIO_Speed = GPIO_Speed_100MHz;
    init.GPIO_OType = GPIO_OType_PP;
    init.GPIO_PuPd = GPIO_PuPd_NOPULL;
    GPIO_Init(port, &init);
    for (uint16_t pin = 0; pin < 16; ++pin)
        if (pins & (1u << pin)) GPIO_PinAFConfig(port, pin, function);
}

// Preemption counts against the priority grouping set beforehand; both callers here set
// NVIC_PriorityGroup_2 first. The subpriority is always 0.
void enableIrq(uint8_t irq, uint8_t preemption) {
    NVIC_InitTypeDef init;
    init.NVIC_IRQChannel = irq;
    init.NVIC_IRQChannelPreemptionPriority = preemption;
    init.NVIC_IRQChannelSubPriority = 0;
    init.NVIC_IRQChannelCmd = ENABLE;
    NVIC_Init(&init);
}

// The volatile counter gives the loop a side effect, so the compiler keeps the endless loop.
[[noreturn]] void stopHere() {
    // The start-up thread is the most urgent one: nothing but interrupt
    // handlers runs any more.
    for (volatile uint32_t spin = 0;; spin = spin + 1) {
    }
}

} // namespace

extern "C" {

// Pins and the PHY's clock come first, because the DMA reset inside ETH_MACDMA_Config waits on
// that clock. The PHY's link interrupt is set up only once the MAC has started.
void ETH_BSP_Config(void) {
    ETH_GPIO_Config();
    NVIC_PriorityGroupConfig(NVIC_PriorityGroup_2);
    enableIrq(ETH_IRQn, 2);
    ETH_MACDMA_Config();
    if (EthInitStatus == 0) {
        showLine(6, "   Ethernet Init   ");
        showLine(7, "      failed      ");
        stopHere();
    }
    Eth_Link_PHYITConfig(DP83848_PHY_ADDRESS);
    Eth_Link_EXTIConfig();
}

void ETH_MACDMA_Config(void) {
    // The MAC's clocks must run before its registers are reset or written.
    RCC_AHB1PeriphClockCmd(RCC_AHB1Periph_ETH_MAC | RCC_AHB1Periph_ETH_MAC_Tx | RCC_AHB1Periph_ETH_MAC_Rx, ENABLE);
    ETH_DeInit();
    ETH_SoftwareReset();
    uint32_t wait = 0;
    // A reset that never ends returns with EthInitStatus 0 and skips all MAC settings.
    while (ETH_GetSoftwareResetStatus() == SET) {
        if (++wait >= kResetWaitLimit) {
            EthInitStatus = 0;
            return;
        }
    }

    ETH_InitTypeDef s;
    // Defaults first, so any field not set below keeps the library's value.
    ETH_StructInit(&s);
    s.ETH_AutoNegotiation = ETH_AutoNegotiation_Enable;
    s.ETH_LoopbackMode = ETH_LoopbackMode_Disable;
    s.ETH_RetryTransmission = ETH_RetryTransmission_Disable;
    s.ETH_AutomaticPadCRCStrip = ETH_AutomaticPadCRCStrip_Disable;
    s.ETH_ReceiveAll = ETH_ReceiveAll_Disable;
    s.ETH_BroadcastFramesReception = ETH_BroadcastFramesReception_Enable;
    s.ETH_PromiscuousMode = ETH_PromiscuousMode_Disable;
    s.ETH_MulticastFramesFilter = ETH_MulticastFramesFilter_Perfect;
    s.ETH_UnicastFramesFilter = ETH_UnicastFramesFilter_Perfect;
    s.ETH_ChecksumOffload = ETH_ChecksumOffload_Enable;
    s.ETH_DropTCPIPChecksumErrorFrame = ETH_DropTCPIPChecksumErrorFrame_Enable;
    s.ETH_ReceiveStoreForward = ETH_ReceiveStoreForward_Enable;
    s.ETH_TransmitStoreForward = ETH_TransmitStoreForward_Enable;
    s.ETH_ForwardErrorFrames = ETH_ForwardErrorFrames_Disable;
    s.ETH_ForwardUndersizedGoodFrames = ETH_ForwardUndersizedGoodFrames_Disable;
    s.ETH_SecondFrameOperate = ETH_SecondFrameOperate_Enable;
    s.ETH_AddressAlignedBeats = ETH_AddressAlignedBeats_Enable;
    s.ETH_FixedBurst = ETH_FixedBurst_Enable;
    s.ETH_RxDMABurstLength = ETH_RxDMABurstLength_32Beat;
    s.ETH_TxDMABurstLength = ETH_TxDMABurstLength_32Beat;
    s.ETH_DMAArbitration = ETH_DMAArbitration_RoundRobin_RxTx_2_1;
    EthInitStatus = ETH_Init(&s, DP83848_PHY_ADDRESS);

    // Receive and normal-summary interrupts; ETH_IRQHandler clears both pending bits each time it
    // runs.
    ETH_DMAITConfig(ETH_DMA_IT_NIS | ETH_DMA_IT_R, ENABLE);
}

void ETH_GPIO_Config(void) {
    RCC_AHB1PeriphClockCmd(RCC_AHB1Periph_GPIOA | RCC_AHB1Periph_GPIOB | RCC_AHB1Periph_GPIOC | RCC_AHB1Periph_GPIOF |
                               RCC_AHB1Periph_GPIOG | RCC_AHB1Periph_GPIOH | RCC_AHB1Periph_GPIOI,
                           ENABLE);
    RCC_APB2PeriphClockCmd(RCC_APB2Periph_SYSCFG, ENABLE);

    // The PHY's 25 MHz clock: the crystal on MCO1 (PA8), undivided.
    pinsAlternate(GPIOA, GPIO_Pin_8, GPIO_AF_MCO);
    RCC_MCO1Config(RCC_MCO1Source_HSE, RCC_MCO1Div_1);

    // Written through SYSCFG, whose clock was enabled just above.
    SYSCFG_ETH_MediaInterfaceConfig(SYSCFG_ETH_MediaInterface_MII);

    // MII and management pins.
    struct Group {
        GPIO_TypeDef* port;
        uint16_t pins;
    };
    // Every pin in the table goes to the Ethernet alternate function.
    const Group groups[] = {
        {GPIOA, GPIO_Pin_1 | GPIO_Pin_2 | GPIO_Pin_7},                                  // RX_CLK, MDIO, RX_DV
        {GPIOB, GPIO_Pin_5 | GPIO_Pin_8},                                               // PPS_OUT, TXD3
        {GPIOC, GPIO_Pin_1 | GPIO_Pin_2 | GPIO_Pin_3 | GPIO_Pin_4 | GPIO_Pin_5},        // MDC, TXD2, TX_CLK, RXD0, RXD1
        {GPIOG, GPIO_Pin_11 | GPIO_Pin_13 | GPIO_Pin_14},                               // TX_EN, TXD0, TXD1
        {GPIOH, GPIO_Pin_2 | GPIO_Pin_3 | GPIO_Pin_6 | GPIO_Pin_7},                     // CRS, COL, RXD2, RXD3
        {GPIOI, GPIO_Pin_10},                                                           // RX_ER
    };
    for (const Group& g : groups) pinsAlternate(g.port, g.pins, GPIO_AF_ETH);
}

// Read-modify-write keeps the PHY's other bits. A failed MICR write returns ETH_ERROR without
// touching MISR.
uint32_t Eth_Link_PHYITConfig(uint16_t PHYAddress) {
    uint16_t v = ETH_ReadPHYRegister(PHYAddress, PHY_MICR);
    v |= PHY_MICR_INT_EN | PHY_MICR_INT_OE;
    if (!ETH_WritePHYRegister(PHYAddress, PHY_MICR, v)) return ETH_ERROR;
    // Reading MISR also clears any latched status before the link enable goes in.
    v = ETH_ReadPHYRegister(PHYAddress, PHY_MISR);
    v |= PHY_MISR_LINK_INT_EN;
    return ETH_WritePHYRegister(PHYAddress, PHY_MISR, v) ? ETH_SUCCESS : ETH_ERROR;
}

void Eth_Link_EXTIConfig(void) {
    // Clocks enabled again here so this function also works when called on its own.
    RCC_AHB1PeriphClockCmd(RCC_AHB1Periph_GPIOB, ENABLE);
    RCC_APB2PeriphClockCmd(RCC_APB2Periph_SYSCFG, ENABLE);
    GPIO_InitTypeDef pin;
    pin.GPIO_Pin = GPIO_Pin_14;
    pin.GPIO_Mode = GPIO_Mode_IN;
    pin.GPIO_Speed = GPIO_Speed_100MHz;
    pin.GPIO_OType = GPIO_OType_PP;
    pin.GPIO_PuPd = GPIO_PuPd_NOPULL;
    GPIO_Init(GPIOB, &pin);

    SYSCFG_EXTILineConfig(EXTI_PortSourceGPIOB, EXTI_PinSource14);
    EXTI_InitTypeDef line;
    line.EXTI_Line = EXTI_Line14;
    line.EXTI_Mode = EXTI_Mode_Interrupt;
    // Only the falling edge triggers. The PHY keeps its output asserted until MISR is read, so no
    // new edge comes before the handler reads it.
    line.EXTI_Trigger = EXTI_Trigger_Falling;
    line.EXTI_LineCmd = ENABLE;
    EXTI_Init(&line);

    NVIC_PriorityGroupConfig(NVIC_PriorityGroup_2);
    // Preemption 0 ranks the link interrupt above the Ethernet DMA interrupt (2) under group 2.
    enableIrq(EXTI15_10_IRQn, 0);
}

// The state reported is the PHY's link as it is now, so that two changes
// that come before one interrupt is taken cannot leave it inverted.
void Eth_Link_ITHandler(uint16_t PHYAddress) {
    // The read releases the PHY's output; an interrupt that is not a link change returns without
    // reporting anything.
    if ((ETH_ReadPHYRegister(PHYAddress, PHY_MISR) & PHY_LINK_STATUS) == 0) return;
    // Bit 0 of PHY_SR is read as the current link state.
    const bool linked = (ETH_ReadPHYRegister(PHYAddress, PHY_SR) & 0x0001u) != 0;
    EthLinkStatus = linked ? 0 : 0xFF;
    showLine(6, "  Network Cable is  ");
    if (EthLinkStatus != 0) {
        showLine(7, "     unplugged      ");
        printf("Network Cable is unplugged\n");
    } else {
        showLine(7, "   now connected    ");
        printf("Network Cable now connected\n");
    }
}

} // extern "C"
