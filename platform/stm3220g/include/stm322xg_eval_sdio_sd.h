// STM3220G-EVAL micro SD card on the SDIO interface: the board kit's driver
// calls that the disk layer uses, with the kit's names.
//
// Transfers are multi-block DMA transfers (DMA2 stream 3) of 512-byte
// blocks straight between the card and the caller's buffer. A transfer is
// started by SD_ReadMultiBlocks / SD_WriteMultiBlocks and finished by the
// matching SD_Wait...Operation, which returns once both the SDIO data path
// (SD_ProcessIRQSrc, SDIO interrupt 49) and the DMA stream
// (SD_ProcessDMAIRQ, DMA2 stream 3 interrupt 59) have reported its end.
// Both interrupt routines must be installed and enabled in the NVIC before a
// transfer is started (slots 50 and 60 of G_OSisrTbl), or the wait ends with
// SD_DATA_TIMEOUT.
//
// Addresses are byte addresses (block number x 512) in 64 bits, so that
// cards beyond 4 GiB are reachable; a high-capacity card is addressed by
// block internally. Every wait on the card or on a flag is bounded.
//
// Limits: one card, one transfer at a time, block size 512 only; callers
// serialise their calls (the file system's volume lock does).
#ifndef STM322XG_EVAL_SDIO_SD_H
#define STM322XG_EVAL_SDIO_SD_H

#include <stdint.h>

extern "C" {

// SD_OK is 0, as callers test; the other codes name what went wrong.
typedef enum {
    SD_OK = 0,
    SD_CMD_CRC_FAIL,         // a command's response failed its CRC
    SD_DATA_CRC_FAIL,        // a data block failed its CRC
    SD_CMD_RSP_TIMEOUT,      // no response: no card, or it is not powered
    SD_DATA_TIMEOUT,         // the data path or the DMA did not finish in time
    SD_TX_UNDERRUN,
    SD_RX_OVERRUN,
    SD_START_BIT_ERR,
    SD_ADDR_OUT_OF_RANGE,    // the transfer reaches past the end of the card
    SD_ADDR_MISALIGNED,      // the address is not a multiple of 512
    SD_INVALID_VOLTRANGE,    // the card does not take 2.7-3.6 V
    SD_UNSUPPORTED_FEATURE,  // not an SD card this driver handles
    SD_INVALID_PARAMETER,    // block size other than 512, or no blocks
    SD_NOT_CONFIGURED,       // SD_Init has not succeeded since the card came
    SD_DMA_ERROR,            // the DMA stream reported a transfer error
    SD_ERROR                 // the card reported an error
} SD_Error;

// Card state as SD_GetStatus sees it: 0 when the card is ready for the next
// transfer (its "tran" state).
typedef enum {
    SD_TRANSFER_OK = 0,
    SD_TRANSFER_BUSY = 1,
    SD_TRANSFER_ERROR = 2
} SDTransferState;

#define SD_PRESENT ((uint8_t)0x01)
#define SD_NOT_PRESENT ((uint8_t)0x00)

// Card types in SD_CardInfo.CardType.
#define SDIO_STD_CAPACITY_SD_CARD_V1_1 ((uint32_t)0x0)
#define SDIO_STD_CAPACITY_SD_CARD_V2_0 ((uint32_t)0x1)
#define SDIO_HIGH_CAPACITY_SD_CARD ((uint32_t)0x2)

typedef struct {
    uint64_t CardCapacity;   // bytes
    uint32_t CardBlockSize;  // bytes of the card's read block (512 or more)
    uint16_t RCA;            // relative card address
    uint8_t CardType;        // SDIO_*_SD_CARD
} SD_CardInfo;

// Powers the interface, identifies and selects the card, sets a 4-bit bus.
// SD_OK when a card is ready for transfers.
SD_Error SD_Init(void);
// SD_PRESENT when the initialised card answers (not after it was pulled out,
// nor for another card put in its place until SD_Init).
uint8_t SD_Detect(void);
// The card's state, by its status register (CMD13): SD_TRANSFER_ERROR when
// it does not answer or reports an error.
SDTransferState SD_GetStatus(void);
SD_Error SD_GetCardInfo(SD_CardInfo* info);

SD_Error SD_ReadMultiBlocks(uint8_t* buffer, uint64_t address, uint16_t blockSize, uint32_t count);
SD_Error SD_WriteMultiBlocks(const uint8_t* buffer, uint64_t address, uint16_t blockSize, uint32_t count);
SD_Error SD_WaitReadOperation(void);
SD_Error SD_WaitWriteOperation(void);

// Interrupt routines: SDIO (SDIO_IRQn, 49) and DMA2 stream 3
// (DMA2_Stream3_IRQn, 59).
void SD_ProcessIRQSrc(void);
void SD_ProcessDMAIRQ(void);

} // extern "C"

#endif
