// Chip-side hooks of the LPC17xx models, for the board models above them.
#ifndef LPC17_SIM_H
#define LPC17_SIM_H

#include "LPC17xx.h"
#include "sim/uart.h"

namespace lpc17sim {

sim::Uart* uart(const LPC_UART_TypeDef* u);

// Source of an ADC channel's conversions: a 12-bit value.
using AnalogFn = int (*)(void* ctx);
void setAnalogSource(int channel, AnalogFn fn, void* ctx);

} // namespace lpc17sim

#endif
