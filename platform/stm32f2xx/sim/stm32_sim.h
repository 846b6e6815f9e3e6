// Chip-side hooks of the STM32F2xx models, for the board models above them.
#ifndef STM32_SIM_H
#define STM32_SIM_H

#include "stm32f2xx.h"
#include "sim/uart.h"

namespace stm32sim {

// The UART model behind a USART handle (nullptr if none).
sim::Uart* uart(const USART_TypeDef* usart);

// Level of an EXTI input line as the pin multiplexer routes it; an edge that
// the line's trigger selects sets its pending bit and, if unmasked, raises
// the line's interrupt.
void extiInput(int line, bool level);

// Source of an ADC channel's conversions: a 12-bit value.
using AnalogFn = int (*)(void* ctx);
void setAnalogSource(int adcIndex, int channel, AnalogFn fn, void* ctx);

} // namespace stm32sim

#endif
