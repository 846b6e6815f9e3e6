// Chip-side hooks of the LM3S1968 models, for the board models above them.
#ifndef LM3S_SIM_H
#define LM3S_SIM_H

#include "sim/uart.h"

namespace lm3ssim {

sim::Uart* uart(unsigned long base);
// Level of an input pin; edges raise the port's interrupt as its IS, IBE,
// IEV and IM registers say. port: 0 = A ... 7 = H.
void pinInput(int port, int pin, bool level);

} // namespace lm3ssim

#endif
