// The micro SD card of the STM3220G-EVAL on the chip's SDIO interface, with
// DMA2 stream 3. See stm322xg_eval_sdio_sd.h for the contract.
//
// Pins: D0-D3 on PC8-PC11, CK on PC12, CMD on PD2 (alternate function 12).
// The card runs at 400 kHz during identification and at 12 MHz on a 4-bit
// bus afterwards (SDIOCLK 48 MHz from the PLL, which SystemInit sets up);
// hardware flow control stays off and the DMA keeps the FIFO served.
//
// Every wait is a bounded loop; a card that stops answering ends the
// operation with SD_CMD_RSP_TIMEOUT or SD_DATA_TIMEOUT. Buffers need no
// alignment: an unaligned one is moved by the DMA in bytes instead of words.
#include "stm322xg_eval_sdio_sd.h"

#include "stm32f2xx_sdio.h"
#include "stm32f2xx_stdperiph.h"

namespace {

using namespace sdio;

constexpr uint32_t kClkDivInit = 118;    // 48 MHz / (118 + 2) = 400 kHz
constexpr uint32_t kClkDivTransfer = 2;  // 48 MHz / (2 + 2) = 12 MHz
constexpr uint32_t kDataTimeout = 6000000;  // card clocks: 0.5 s at 12 MHz
constexpr uint32_t kCmdWait = 0x100000;     // loop passes, well beyond a command at 400 kHz
constexpr uint32_t kDataWait = 0x4000000;   // loop passes, beyond the card's data time-out
constexpr uint32_t kOpCondTries = 4000;     // ACMD41 rounds, about a second
constexpr uint8_t kAfSdio = 0x0C;

// R1 card status: error bits and the current state.
constexpr uint32_t kR1Errors = 0xFDFFE008u;
constexpr uint32_t kR1OutOfRange = 1u << 31;
constexpr uint32_t kStateTran = 4;

// DMA stream configuration (SxCR) and the stream-3 flags in LISR/LIFCR.
constexpr uint32_t kDmaEn = 1u << 0;
constexpr uint32_t kDmaTeie = 1u << 2;
constexpr uint32_t kDmaTcie = 1u << 4;
constexpr uint32_t kDmaPfctrl = 1u << 5;
constexpr uint32_t kDmaMemToPeriph = 1u << 6;
constexpr uint32_t kDmaMinc = 1u << 10;
constexpr uint32_t kDmaPsizeWord = 2u << 11;
constexpr uint32_t kDmaMsizeWord = 2u << 13;
constexpr uint32_t kDmaPlVeryHigh = 3u << 16;
constexpr uint32_t kDmaPburstInc4 = 1u << 21;
constexpr uint32_t kDmaMburstInc4 = 1u << 23;
constexpr uint32_t kDmaChannel4 = 4u << 25;
constexpr uint32_t kDmaFifoFull = 3u | (1u << 2);  // FTH full, direct mode off
constexpr uint32_t kFeif3 = 1u << 22, kDmeif3 = 1u << 24, kTeif3 = 1u << 25, kHtif3 = 1u << 26, kTcif3 = 1u << 27;
constexpr uint32_t kStream3Flags = kFeif3 | kDmeif3 | kTeif3 | kHtif3 | kTcif3;

enum class Resp { None, Short, ShortNoCrc, Long };

struct Card {
    bool ready = false;
    bool highCapacity = false;
    uint32_t type = SDIO_STD_CAPACITY_SD_CARD_V1_1;
    uint32_t rca = 0;
    uint64_t capacity = 0;
    uint32_t blockSize = 512;
};
Card g_card;

// Transfer state, written by the two interrupt routines.
volatile uint32_t g_dataEnd;
volatile uint32_t g_dmaEnd;
volatile SD_Error g_transferError;
bool g_armed;  // a data transfer is under way and needs its stop command

void spin(uint32_t n) {
    for (volatile uint32_t i = 0; i < n; ++i) {
    }
}

SD_Error command(uint32_t index, uint32_t arg, Resp resp, uint32_t* r1 = nullptr) {
    SDIO->ICR = kStaticFlags;
    SDIO->ARG = arg;
    uint32_t cmd = index | kCpsmEn;
    if (resp == Resp::Short || resp == Resp::ShortNoCrc) cmd |= kWaitRespShort;
    if (resp == Resp::Long) cmd |= kWaitRespLong;
    SDIO->CMD = cmd;
    const uint32_t done = resp == Resp::None ? kCmdSent : (kCmdRend | kCCrcFail | kCTimeout);
    uint32_t sta = 0;
    for (uint32_t i = 0; i < kCmdWait; ++i) {
        sta = SDIO->STA;
        if (sta & done) break;
    }
    SDIO->ICR = kCmdRend | kCCrcFail | kCTimeout | kCmdSent;
    if ((sta & done) == 0 || (sta & kCTimeout)) return SD_CMD_RSP_TIMEOUT;
    if (resp == Resp::None) return SD_OK;
    // R3 (operating conditions) carries no valid CRC.
    if ((sta & kCCrcFail) && resp != Resp::ShortNoCrc) return SD_CMD_CRC_FAIL;
    if (resp == Resp::Short && SDIO->RESPCMD != index) return SD_CMD_CRC_FAIL;
    if (r1) *r1 = SDIO->RESP1;
    return SD_OK;
}

// A command answered with R1: the card's own error bits count too.
SD_Error commandR1(uint32_t index, uint32_t arg, uint32_t* status = nullptr) {
    uint32_t r1 = 0;
    const SD_Error e = command(index, arg, Resp::Short, &r1);
    if (e != SD_OK) return e;
    if (status) *status = r1;
    if (r1 & kR1OutOfRange) return SD_ADDR_OUT_OF_RANGE;
    return (r1 & kR1Errors) ? SD_ERROR : SD_OK;
}

SD_Error appCommand(uint32_t index, uint32_t arg, Resp resp, uint32_t* r = nullptr) {
    const SD_Error e = commandR1(55, g_card.rca << 16);
    if (e != SD_OK) return e;
    return command(index, arg, resp, r);
}

// Bits hi..lo of the 128-bit register held in RESP1 (bits 127-96) to RESP4.
uint32_t field(const uint32_t reg[4], int hi, int lo) {
    uint32_t v = 0;
    for (int b = hi; b >= lo; --b) v = (v << 1) | ((reg[3 - b / 32] >> (b % 32)) & 1u);
    return v;
}

void readCsd(const uint32_t csd[4]) {
    if (field(csd, 127, 126) == 1) {  // CSD version 2: high capacity
        g_card.capacity = (static_cast<uint64_t>(field(csd, 69, 48)) + 1) * 512u * 1024u;
        g_card.blockSize = 512;
    } else {
        const uint32_t readBlLen = field(csd, 83, 80);
        const uint32_t cSize = field(csd, 73, 62);
        const uint32_t mult = field(csd, 49, 47);
        g_card.capacity = (static_cast<uint64_t>(cSize) + 1) << (mult + 2 + readBlLen);
        g_card.blockSize = 1u << readBlLen;
    }
}

void pins() {
    RCC_AHB1PeriphClockCmd(RCC_AHB1Periph_GPIOC | RCC_AHB1Periph_GPIOD | RCC_AHB1Periph_DMA2, ENABLE);
    RCC_APB2PeriphClockCmd(RCC_APB2Periph_SDIO, ENABLE);
    for (uint16_t pin = 8; pin <= 12; ++pin) GPIO_PinAFConfig(GPIOC, pin, kAfSdio);
    GPIO_PinAFConfig(GPIOD, 2, kAfSdio);
    GPIO_InitTypeDef io{GPIO_Pin_8 | GPIO_Pin_9 | GPIO_Pin_10 | GPIO_Pin_11, GPIO_Mode_AF, GPIO_Speed_50MHz,
                        GPIO_OType_PP, GPIO_PuPd_UP};
    GPIO_Init(GPIOC, &io);
    io.GPIO_Pin = GPIO_Pin_2;
    GPIO_Init(GPIOD, &io);
    io.GPIO_Pin = GPIO_Pin_12;
    io.GPIO_PuPd = GPIO_PuPd_NOPULL;
    GPIO_Init(GPIOC, &io);
}

SD_Error identify() {
    SDIO->POWER = 0;
    SDIO->CLKCR = kClkDivInit;
    SDIO->POWER = kPowerOn;
    spin(20000);  // power ramp before the clock starts
    SDIO->CLKCR = kClkDivInit | kClkEn;
    spin(2000);   // at least 74 card clocks

    SD_Error e = command(0, 0, Resp::None);
    if (e != SD_OK) return e;
    // CMD8 separates version 2 cards (they echo the check pattern) from v1.
    uint32_t r7 = 0;
    const bool v2 = command(8, 0x1AA, Resp::Short, &r7) == SD_OK;
    if (v2 && (r7 & 0xFFFu) != 0x1AA) return SD_UNSUPPORTED_FEATURE;

    g_card.rca = 0;
    uint32_t ocr = 0;
    uint32_t tries = 0;
    for (; tries < kOpCondTries; ++tries) {
        e = appCommand(41, 0x80100000u | (v2 ? 0x40000000u : 0u), Resp::ShortNoCrc, &ocr);
        if (e != SD_OK) return e;
        if (ocr & 0x80000000u) break;
    }
    if (tries == kOpCondTries) return SD_INVALID_VOLTRANGE;
    g_card.highCapacity = (ocr & 0x40000000u) != 0;
    g_card.type = g_card.highCapacity ? SDIO_HIGH_CAPACITY_SD_CARD
                                      : (v2 ? SDIO_STD_CAPACITY_SD_CARD_V2_0 : SDIO_STD_CAPACITY_SD_CARD_V1_1);

    if ((e = command(2, 0, Resp::Long)) != SD_OK) return e;  // CID
    uint32_t r6 = 0;
    if ((e = command(3, 0, Resp::Short, &r6)) != SD_OK) return e;
    g_card.rca = r6 >> 16;
    if ((e = command(9, g_card.rca << 16, Resp::Long)) != SD_OK) return e;
    const uint32_t csd[4] = {SDIO->RESP1, SDIO->RESP2, SDIO->RESP3, SDIO->RESP4};
    readCsd(csd);

    if ((e = commandR1(7, g_card.rca << 16)) != SD_OK) return e;  // select
    if (!g_card.highCapacity && (e = commandR1(16, 512)) != SD_OK) return e;
    uint32_t r1 = 0;
    if ((e = appCommand(6, 2, Resp::Short, &r1)) != SD_OK) return e;  // 4-bit bus
    if (r1 & kR1Errors) return SD_ERROR;
    SDIO->CLKCR = kClkDivTransfer | kClkEn | kWidBus4;
    return SD_OK;
}

void dmaStop() {
    DMA2_Stream3->CR = DMA2_Stream3->CR & ~kDmaEn;
    for (uint32_t i = 0; i < kCmdWait && (DMA2_Stream3->CR & kDmaEn); ++i) {
    }
    DMA2->LIFCR = kStream3Flags;
}

void dmaStart(const void* buffer, bool toCard) {
    dmaStop();
    const bool aligned = (reinterpret_cast<uintptr_t>(buffer) & 3u) == 0;
    DMA2_Stream3->PAR = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&SDIO->FIFO));
    DMA2_Stream3->M0AR = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
    DMA2_Stream3->NDTR = 0;  // the SDIO ends the transfer (peripheral flow control)
    DMA2_Stream3->FCR = kDmaFifoFull;
    uint32_t cr = kDmaChannel4 | kDmaPburstInc4 | kDmaPlVeryHigh | kDmaPsizeWord | kDmaMinc | kDmaPfctrl |
                  kDmaTcie | kDmaTeie;
    if (aligned) cr |= kDmaMsizeWord | kDmaMburstInc4;
    if (toCard) cr |= kDmaMemToPeriph;
    DMA2_Stream3->CR = cr;
    DMA2_Stream3->CR = cr | kDmaEn;
}

SD_Error checkTransfer(uint64_t address, uint16_t blockSize, uint32_t count) {
    if (!g_card.ready) return SD_NOT_CONFIGURED;
    if (blockSize != 512 || count == 0) return SD_INVALID_PARAMETER;
    if (address % 512u) return SD_ADDR_MISALIGNED;
    if (address + static_cast<uint64_t>(count) * 512u > g_card.capacity) return SD_ADDR_OUT_OF_RANGE;
    return SD_OK;
}

uint32_t cardAddress(uint64_t address) {
    return static_cast<uint32_t>(g_card.highCapacity ? address / 512u : address);
}

void armDataPath(uint32_t count, bool toHost) {
    g_armed = true;
    g_dataEnd = 0;
    g_dmaEnd = 0;
    g_transferError = SD_OK;
    SDIO->ICR = kStaticFlags;
    SDIO->DTIMER = kDataTimeout;
    SDIO->DLEN = count * 512u;
    SDIO->MASK = kDataErrors | kDataEnd;
    SDIO->DCTRL = kBlockSize512 | kDmaEn | kDtEn | (toHost ? kDtDirToHost : 0u);
}

void disarm() {
    g_armed = false;
    SDIO->MASK = 0;
    SDIO->DCTRL = 0;
    SDIO->ICR = kStaticFlags;
    dmaStop();
}

SD_Error finish() {
    uint32_t i = 0;
    for (; i < kDataWait; ++i) {
        if (g_transferError != SD_OK) break;
        if (g_dataEnd && g_dmaEnd) break;
    }
    SD_Error e = g_transferError;
    if (e == SD_OK && i == kDataWait) e = SD_DATA_TIMEOUT;
    // A multi-block transfer always ends with a stop command, also after an
    // error, so that the card returns to its transfer state.
    const SD_Error stop = commandR1(12, 0);
    disarm();
    return e != SD_OK ? e : stop;
}

} // namespace

extern "C" {

SD_Error SD_Init(void) {
    g_card = Card{};
    pins();
    DMA2_Stream3->CR = 0;
    const SD_Error e = identify();
    g_card.ready = e == SD_OK;
    return e;
}

uint8_t SD_Detect(void) {
    if (!g_card.ready) return SD_NOT_PRESENT;
    return command(13, g_card.rca << 16, Resp::Short) == SD_OK ? SD_PRESENT : SD_NOT_PRESENT;
}

SDTransferState SD_GetStatus(void) {
    if (!g_card.ready) return SD_TRANSFER_ERROR;
    uint32_t r1 = 0;
    if (command(13, g_card.rca << 16, Resp::Short, &r1) != SD_OK) return SD_TRANSFER_ERROR;
    const uint32_t state = (r1 >> 9) & 0xFu;
    if (state == kStateTran) return SD_TRANSFER_OK;
    if (state >= 5 && state <= 7) return SD_TRANSFER_BUSY;  // data, receive, programming
    return SD_TRANSFER_ERROR;
}

SD_Error SD_GetCardInfo(SD_CardInfo* info) {
    if (!g_card.ready) return SD_NOT_CONFIGURED;
    info->CardCapacity = g_card.capacity;
    info->CardBlockSize = g_card.blockSize;
    info->RCA = static_cast<uint16_t>(g_card.rca);
    info->CardType = static_cast<uint8_t>(g_card.type);
    return SD_OK;
}

SD_Error SD_ReadMultiBlocks(uint8_t* buffer, uint64_t address, uint16_t blockSize, uint32_t count) {
    SD_Error e = checkTransfer(address, blockSize, count);
    g_transferError = e;
    if (e != SD_OK) return e;
    SDIO->DCTRL = 0;
    dmaStart(buffer, false);
    armDataPath(count, true);
    e = commandR1(18, cardAddress(address));
    if (e != SD_OK) {
        disarm();
        g_transferError = e;
    }
    return e;
}

SD_Error SD_WriteMultiBlocks(const uint8_t* buffer, uint64_t address, uint16_t blockSize, uint32_t count) {
    SD_Error e = checkTransfer(address, blockSize, count);
    g_transferError = e;
    if (e != SD_OK) return e;
    SDIO->DCTRL = 0;
    e = commandR1(25, cardAddress(address));
    if (e != SD_OK) {
        g_transferError = e;
        return e;
    }
    dmaStart(buffer, true);
    armDataPath(count, false);
    return SD_OK;
}

// A transfer that failed to start reports its error here as well, without
// waiting.
SD_Error SD_WaitReadOperation(void) { return g_armed ? finish() : g_transferError; }

SD_Error SD_WaitWriteOperation(void) { return g_armed ? finish() : g_transferError; }

void SD_ProcessIRQSrc(void) {
    const uint32_t sta = SDIO->STA;
    SD_Error e = SD_OK;
    if (sta & kDCrcFail) e = SD_DATA_CRC_FAIL;
    else if (sta & kDTimeout) e = SD_DATA_TIMEOUT;
    else if (sta & kRxOverr) e = SD_RX_OVERRUN;
    else if (sta & kTxUnderr) e = SD_TX_UNDERRUN;
    else if (sta & kStBitErr) e = SD_START_BIT_ERR;
    SDIO->ICR = sta & (kDataErrors | kDataEnd);
    if (e != SD_OK) g_transferError = e;
    if (sta & kDataEnd) g_dataEnd = 1;
    if (e != SD_OK || (sta & kDataEnd)) SDIO->MASK = 0;
}

void SD_ProcessDMAIRQ(void) {
    const uint32_t lisr = DMA2->LISR;
    DMA2->LIFCR = lisr & kStream3Flags;
    if (lisr & (kTeif3 | kDmeif3)) {
        if (g_transferError == SD_OK) g_transferError = SD_DMA_ERROR;
    }
    if (lisr & kTcif3) g_dmaEnd = 1;
}

} // extern "C"
