// The register part of DMA_Init, shared by the chip and the simulator.
#ifndef STM32_DMA_INIT_H
#define STM32_DMA_INIT_H

#include "stm32f2xx_stdperiph.h"

inline void stm32DmaProgram(DMA_Stream_TypeDef* stream, const DMA_InitTypeDef* init) {
    const uint32_t fields = 0x0FEFFFC0u;  // CHSEL, bursts, CT, DBM, PL, sizes, increments, CIRC, DIR
    stream->CR = (stream->CR & ~fields) | init->DMA_Channel | init->DMA_DIR | init->DMA_PeripheralInc |
                 init->DMA_MemoryInc | init->DMA_PeripheralDataSize | init->DMA_MemoryDataSize | init->DMA_Mode |
                 init->DMA_Priority | init->DMA_MemoryBurst | init->DMA_PeripheralBurst;
    stream->FCR = (stream->FCR & ~0x7u) | init->DMA_FIFOMode | init->DMA_FIFOThreshold;
    stream->NDTR = init->DMA_BufferSize;
    stream->PAR = init->DMA_PeripheralBaseAddr;
}

#endif
