// STM3220G-EVAL IO expanders: two STMPE811 on I2C1 (PB6 SCL, PB9 SDA, 100
// kHz), the joystick on pins 3 to 7 of IOE_2 (low while pressed), its
// interrupt output on PI2. Every bus wait is bounded, so a missing expander
// makes IOE_Config fail instead of hanging.
#include "stm322xg_eval_ioe.h"

#include <initializer_list>

namespace {

// Drives two IO expanders over I2C1 by polling the controller's status flags. begin sends START
// and the address, writeReg and readRegs build single-register writes and multi-byte reads on top
// of it, and the exported IOE_ calls use only those two. busInit must run before any transfer, and
// IOE_Config does it first. A failure comes back as false, -1, IOE_FAILURE, RESET or JOY_NONE.
constexpr uint8_t kChipId = 0x00, kSysCtrl1 = 0x03, kSysCtrl2 = 0x04, kIntCtrl = 0x09, kIntEn = 0x0A, kIntSta = 0x0B,
                  kGpioIntEn = 0x0C, kGpioIntSta = 0x0D, kGpioMpSta = 0x12, kGpioDir = 0x13, kGpioRe = 0x15,
                  kGpioFe = 0x16, kGpioAf = 0x17;
constexpr uint32_t kSb = 1u << 0, kAddr = 1u << 1, kBtf = 1u << 2, kRxne = 1u << 6, kTxe = 1u << 7;
constexpr uint32_t kStart = 1u << 8, kStop = 1u << 9, kAck = 1u << 10, kPe = 1u << 0;
constexpr uint32_t kWaitLimit = 0x8000;

bool waitFlag(uint32_t flag) {
    for (uint32_t i = 0; i < kWaitLimit; ++i)
        if (I2C1->SR1 & flag) return true;
    return false;
}

bool begin(uint8_t addr, bool read) {
    I2C1->CR1 = I2C1->CR1 | kStart;
    if (!waitFlag(kSb)) return false;
    // The direction rides in bit 0 of the address byte: a read ORs in 1, a write leaves it 0.
    I2C1->DR = static_cast<uint32_t>(addr | (read ? 1u : 0u));
    if (!waitFlag(kAddr)) return false;
    (void)I2C1->SR2;  // reading SR1 then SR2 clears ADDR
    return true;
}

bool writeReg(uint8_t addr, uint8_t reg, uint8_t value) {
    bool ok = begin(addr, false);
    if (ok) {
        I2C1->DR = reg;
        ok = waitFlag(kTxe);
    }
    if (ok) {
        I2C1->DR = value;
        // Waiting for BTF rather than TXE lets the value leave the shift register before STOP is
        // requested.
        ok = waitFlag(kBtf);
    }
    // STOP goes out on success and failure alike, so the bus is released either way.
    I2C1->CR1 = I2C1->CR1 | kStop;
    return ok;
}

bool readRegs(uint8_t addr, uint8_t reg, uint8_t* out, int n) {
    bool ok = begin(addr, false);
    if (ok) {
        I2C1->DR = reg;
        // The register index must be fully sent before the repeated START that turns the transfer
        // into a read.
        ok = waitFlag(kBtf);
    }
    if (ok) {
        // With ACK on, every byte but the last is acknowledged, so the expander keeps sending.
        I2C1->CR1 = I2C1->CR1 | kAck;
        ok = begin(addr, true);
    }
    for (int i = 0; ok && i < n; ++i) {
        // Before the last byte arrives, ACK is cleared and STOP set, so that byte gets a NACK and
        // the read ends; with n = 1 this happens before the only byte.
        if (i == n - 1) {
            I2C1->CR1 = I2C1->CR1 & ~kAck;
            I2C1->CR1 = I2C1->CR1 | kStop;
        }
        ok = waitFlag(kRxne);
        if (ok) out[i] = static_cast<uint8_t>(I2C1->DR);
    }
    if (!ok) I2C1->CR1 = I2C1->CR1 | kStop;
    return ok;
}

int readReg(uint8_t addr, uint8_t reg) {
    uint8_t v = 0;
    // Gives 0 to 255 on success and -1 on a failed read, so a zero register differs from a bus
    // error.
    return readRegs(addr, reg, &v, 1) ? v : -1;
}

void busInit() {
    RCC_AHB1PeriphClockCmd(RCC_AHB1Periph_GPIOB, ENABLE);
    RCC_APB1PeriphClockCmd(RCC_APB1Periph_I2C1, ENABLE);
    GPIO_PinAFConfig(GPIOB, 6, GPIO_AF_I2C1);
    GPIO_PinAFConfig(GPIOB, 9, GPIO_AF_I2C1);
    GPIO_InitTypeDef pins{GPIO_Pin_6 | GPIO_Pin_9, GPIO_Mode_AF, GPIO_Speed_50MHz, GPIO_OType_OD, GPIO_PuPd_NOPULL};
    GPIO_Init(GPIOB, &pins);
    const uint32_t mhz = STM32_APB1_HZ / 1000000u;
    // PE stays off while CR2, CCR and TRISE are written and is set only at the end.
    I2C1->CR1 = 0;
    I2C1->CR2 = mhz;
    // For a 30 MHz APB1 this gives CR2 = 30, CCR = 30000000 / 200000 = 150 and TRISE = 31.
    I2C1->CCR = STM32_APB1_HZ / (2u * 100000u);  // standard mode, 100 kHz
    I2C1->TRISE = mhz + 1u;
    I2C1->CR1 = kPe;
}

bool expanderPresent(uint8_t addr) {
    uint8_t id[2] = {0, 0};
    // Both ID bytes from kChipId onward must match, and a bus failure also counts as absent.
    return readRegs(addr, kChipId, id, 2) && id[0] == 0x08 && id[1] == 0x11;
}

} // namespace

extern "C" {

uint8_t IOE_Config(void) {
    busInit();
    // Both expanders are checked before either is reset, so a missing one leaves the other
    // untouched.
    if (!expanderPresent(IOE_1_ADDR) || !expanderPresent(IOE_2_ADDR)) return IOE_FAILURE;
    for (uint8_t addr : {static_cast<uint8_t>(IOE_1_ADDR), static_cast<uint8_t>(IOE_2_ADDR)}) {
        if (!writeReg(addr, kSysCtrl1, 0x02)) return IOE_FAILURE;  // soft reset
        for (volatile int i = 0; i < 100000; ++i) {
        }
        if (!writeReg(addr, kSysCtrl1, 0x00)) return IOE_FAILURE;
    }
    // IOE_2: GPIO block clocked, the joystick pins GPIO inputs.
    if (!writeReg(IOE_2_ADDR, kSysCtrl2, 0x0B) || !writeReg(IOE_2_ADDR, kGpioAf, 0x00) ||
        !writeReg(IOE_2_ADDR, kGpioDir, 0x00))
        return IOE_FAILURE;
    return IOE_OK;
}

// The expander's joystick pin interrupts (both edges), its interrupt output
// (active low, level), then PI2 on EXTI line 2 and its NVIC entry.
uint8_t IOE_ITConfig(uint32_t sources) {
    // Only a joystick request programs the expander; the PI2, EXTI and NVIC setup below runs for
    // any sources value.
    if (sources & IOE_ITSRC_JOYSTICK) {
        if (!writeReg(IOE_2_ADDR, kGpioRe, JOY_IO_PINS) || !writeReg(IOE_2_ADDR, kGpioFe, JOY_IO_PINS) ||
            !writeReg(IOE_2_ADDR, kGpioIntEn, JOY_IO_PINS) || !writeReg(IOE_2_ADDR, kIntEn, IOE_GIT_GPIO) ||
            !writeReg(IOE_2_ADDR, kIntCtrl, 0x01))
            return IOE_FAILURE;
    }
    RCC_AHB1PeriphClockCmd(RCC_AHB1Periph_GPIOI, ENABLE);
    RCC_APB2PeriphClockCmd(RCC_APB2Periph_SYSCFG, ENABLE);
    GPIO_InitTypeDef pin{GPIO_Pin_2, GPIO_Mode_IN, GPIO_Speed_50MHz, GPIO_OType_PP, GPIO_PuPd_UP};
    GPIO_Init(GPIOI, &pin);
    SYSCFG_EXTILineConfig(EXTI_PortSourceGPIOI, EXTI_PinSource2);
    EXTI_InitTypeDef exti{EXTI_Line2, EXTI_Mode_Interrupt, EXTI_Trigger_Falling, ENABLE};
    EXTI_Init(&exti);
    NVIC_InitTypeDef nvic{EXTI2_IRQn, 0, 0, ENABLE};
    NVIC_Init(&nvic);
    return IOE_OK;
}

FlagStatus IOE_GetGITStatus(uint8_t deviceAddr, uint8_t globalIt) {
    const int v = readReg(deviceAddr, kIntSta);
    return v >= 0 && (v & globalIt) != 0 ? SET : RESET;
}

uint8_t IOE_ClearGITPending(uint8_t deviceAddr, uint8_t globalIt) {
    return writeReg(deviceAddr, kIntSta, globalIt) ? IOE_OK : IOE_FAILURE;
}

uint8_t IOE_ClearIOITPending(uint8_t deviceAddr, uint8_t ioIt) {
    return writeReg(deviceAddr, kGpioIntSta, ioIt) ? IOE_OK : IOE_FAILURE;
}

JOYState_TypeDef IOE_JoyStickGetState(void) {
    const int v = readReg(IOE_2_ADDR, kGpioMpSta);
    if (v < 0) return JOY_NONE;
    // Pins read low while pressed, so the inversion keeps the pressed ones. Only a single pressed
    // pin maps to a direction: 0x08 gives JOY_UP, while two pins at once give JOY_NONE.
    switch (~v & JOY_IO_PINS) {
    case 0x80: return JOY_SEL;
    case 0x40: return JOY_DOWN;
    case 0x20: return JOY_LEFT;
    case 0x10: return JOY_RIGHT;
    case 0x08: return JOY_UP;
    default: return JOY_NONE;
    }
}

} // extern "C"
