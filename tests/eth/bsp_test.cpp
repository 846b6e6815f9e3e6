// The board's Ethernet bring-up against the simulated chip and PHY: the
// settings it gives the MAC, DMA, pins and interrupts, its failures, and the
// PHY's link interrupt with its messages.
#include "harness.h"

#include "eval_eth_sim.h"
#include "stm32_eth_sim.h"
#include "stm32f2x7_eth.h"
#include "stm32f2x7_eth_bsp.h"

#include "sim/sim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int g_linkInterrupts;

// The link handler as the interface installs it, without lwIP.
void linkIrq() {
    if (EXTI_GetITStatus(EXTI_Line14) == RESET) return;
    ++g_linkInterrupts;
    EXTI_ClearITPendingBit(EXTI_Line14);
    Eth_Link_ITHandler(DP83848_PHY_ADDRESS);
}

std::string lcdLine(int n) { return sim::control("lcd line " + std::to_string(n)); }

class Bsp : public testing::Test {
protected:
    void SetUp() override {
        SystemCoreClock = 120000000;  // as after SystemInit: the management clock divider depends on it
        eh::startKernel();
        stm3220gsim::useTestWire([](void*, const uint8_t*, size_t) {}, nullptr);
        G_OSisrTbl[EXTI15_10_IRQn + 1] = linkIrq;
        G_OSisrTbl[ETH_IRQn + 1] = [] {};
    }
};

uint32_t field(uint32_t reg, uint32_t shift, uint32_t bits) { return (reg >> shift) & ((1u << bits) - 1u); }

TEST_F(Bsp, BringUpGivesTheMacDmaAndPinsTheirSettings) {
    ETH_BSP_Config();
    ASSERT_EQ(EthInitStatus, 1u);
    // MAC: 100 Mb/s full duplex from the PHY, checksum offload, no retries, no stripping.
    const uint32_t maccr = ETH->MACCR;
    EXPECT_EQ(maccr & (ETH_MACCR_FES | ETH_MACCR_DM | ETH_MACCR_IPCO | ETH_MACCR_RD | ETH_MACCR_APCS | ETH_MACCR_LM),
              ETH_MACCR_FES | ETH_MACCR_DM | ETH_MACCR_IPCO | ETH_MACCR_RD);
    EXPECT_EQ(ETH->MACFFR & ~ETH_MACFFR_PCF, 0u);  // broadcasts in, perfect filters, not promiscuous
    const uint32_t omr = ETH->DMAOMR;
    EXPECT_EQ(omr & (ETH_DMAOMR_DTCEFD | ETH_DMAOMR_RSF | ETH_DMAOMR_TSF | ETH_DMAOMR_FEF | ETH_DMAOMR_FUGF | ETH_DMAOMR_OSF),
              ETH_DMAOMR_RSF | ETH_DMAOMR_TSF | ETH_DMAOMR_OSF);
    const uint32_t bmr = ETH->DMABMR;
    EXPECT_EQ(bmr & (ETH_DMABMR_AAB | ETH_DMABMR_FB | ETH_DMABMR_EDE), ETH_DMABMR_AAB | ETH_DMABMR_FB | ETH_DMABMR_EDE);
    EXPECT_EQ(field(bmr, 17, 6), 32u);  // receive burst
    EXPECT_EQ(field(bmr, 8, 6), 32u);   // transmit burst
    EXPECT_EQ(field(bmr, 14, 2), 1u);   // round robin 2:1
    EXPECT_EQ(ETH->DMAIER, ETH_DMA_IT_NIS | ETH_DMA_IT_R);
    EXPECT_EQ(ETH->MACMIIAR & ETH_MACMIIAR_CR, ETH_MACMIIAR_CR_Div62);
    // The PHY's clock on MCO1 (PA8, function 0) from the crystal, MII selected.
    EXPECT_EQ(field(GPIOA->MODER, 16, 2), 2u);
    EXPECT_EQ(field(GPIOA->AFR[1], 0, 4), 0u);
    EXPECT_EQ(field(RCC->CFGR, 21, 2), 2u);
    EXPECT_EQ(field(RCC->CFGR, 24, 3), 0u);
    EXPECT_EQ(SYSCFG->PMC & (1u << 23), 0u);
    // Pins of every port on function 11 at 100 MHz.
    struct Pin {
        GPIO_TypeDef* port;
        uint32_t pin;
    };
    const Pin pins[] = {{GPIOA, 1}, {GPIOA, 2}, {GPIOA, 7}, {GPIOB, 5}, {GPIOB, 8}, {GPIOC, 1}, {GPIOC, 5},
                        {GPIOG, 11}, {GPIOG, 13}, {GPIOG, 14}, {GPIOH, 2}, {GPIOH, 7}, {GPIOI, 10}};
    for (const Pin& p : pins) {
        EXPECT_EQ(field(p.port->MODER, p.pin * 2, 2), 2u) << STM32_GpioIndex(p.port) << "." << p.pin;
        EXPECT_EQ(field(p.port->AFR[p.pin / 8], (p.pin % 8) * 4, 4), 11u) << STM32_GpioIndex(p.port) << "." << p.pin;
        EXPECT_EQ(field(p.port->OSPEEDR, p.pin * 2, 2), 3u);
    }
    // The PHY's interrupt: output and link-change interrupt enabled in the PHY,
    // PB14 an input routed to EXTI line 14 on its falling edge.
    EXPECT_EQ(ETH_ReadPHYRegister(1, PHY_MICR) & 3u, 3u);
    EXPECT_NE(ETH_ReadPHYRegister(1, PHY_MISR) & PHY_MISR_LINK_INT_EN, 0u);
    EXPECT_EQ(field(GPIOB->MODER, 28, 2), 0u);
    EXPECT_EQ(field(SYSCFG->EXTICR[3], 8, 4), 1u);
    EXPECT_NE(EXTI->IMR & EXTI_Line14, 0u);
    EXPECT_NE(EXTI->FTSR & EXTI_Line14, 0u);
    EXPECT_EQ(EXTI->RTSR & EXTI_Line14, 0u);
    EXPECT_EQ(SCB->AIRCR & 0x700u, NVIC_PriorityGroup_2);
}

TEST_F(Bsp, WithoutACableTheMacIsNotStarted) {
    stm3220gsim::setCable(false);
    ETH_MACDMA_Config();
    EXPECT_EQ(EthInitStatus, 0u);
    stm3220gsim::setCable(true);
    ETH_MACDMA_Config();
    EXPECT_EQ(EthInitStatus, 1u);
}

TEST_F(Bsp, APhyThatDoesNotAnswerFailsTheStart) {
    stm32sim::setEthPhy(1, {[](void*, uint16_t) -> uint16_t { return 0xFFFF; }, [](void*, uint16_t, uint16_t) {}, nullptr});
    ETH_MACDMA_Config();
    EXPECT_EQ(EthInitStatus, 0u);
}

TEST_F(Bsp, CableChangesAreReportedOnTheLcdAndTheConsole) {
    ETH_BSP_Config();
    ASSERT_EQ(EthLinkStatus, 0);
    testing::internal::CaptureStdout();
    stm3220gsim::setCable(false);
    const std::string unplugged = testing::internal::GetCapturedStdout();
    EXPECT_EQ(unplugged, "Network Cable is unplugged\n");
    EXPECT_EQ(EthLinkStatus, 0xFF);
    EXPECT_EQ(lcdLine(6), "ok \"  Network Cable is  \"");
    EXPECT_EQ(lcdLine(7), "ok \"     unplugged      \"");
    testing::internal::CaptureStdout();
    stm3220gsim::setCable(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Network Cable now connected\n");
    EXPECT_EQ(EthLinkStatus, 0);
    EXPECT_EQ(lcdLine(7), "ok \"   now connected    \"");
    EXPECT_EQ(g_linkInterrupts, 2);
    EXPECT_FALSE(stm3220gsim::phyInterruptAsserted());  // the handler's read cleared the status
}

TEST_F(Bsp, APhyInterruptThatIsNoLinkChangePrintsNothing) {
    ETH_BSP_Config();
    // Energy-detect interrupts on as well, then such an event.
    ETH_WritePHYRegister(1, PHY_MISR, static_cast<uint16_t>(ETH_ReadPHYRegister(1, PHY_MISR) | 0x0040));
    const std::string before = lcdLine(7);
    testing::internal::CaptureStdout();
    stm3220gsim::phyEvent(stm3220gsim::kMisrEnergyDetect);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(g_linkInterrupts, 1);
    EXPECT_EQ(EthLinkStatus, 0);
    EXPECT_EQ(lcdLine(7), before);
    EXPECT_FALSE(stm3220gsim::phyInterruptAsserted());
}

TEST_F(Bsp, TwoChangesBehindOneInterruptReportTheLinkAsItIs) {
    ETH_BSP_Config();
    const int32_t was = OSintCtrl(0);
    stm3220gsim::setCable(false);
    stm3220gsim::setCable(true);
    testing::internal::CaptureStdout();
    OSintCtrl(was);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Network Cable now connected\n");
    EXPECT_EQ(g_linkInterrupts, 1);
    EXPECT_EQ(EthLinkStatus, 0);
}

} // namespace
