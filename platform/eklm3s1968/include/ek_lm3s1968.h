// EK-LM3S1968 board facts: the five push buttons on port G (low while
// pressed, weak pull-ups) and the console on UART0 (PA0 receive, PA1 send).
#ifndef EK_LM3S1968_H
#define EK_LM3S1968_H

#include "stellaris.h"

#define EK_BUTTON_PORT GPIO_PORTG_BASE
#define EK_BUTTON_UP GPIO_PIN_3
#define EK_BUTTON_DOWN GPIO_PIN_4
#define EK_BUTTON_LEFT GPIO_PIN_5
#define EK_BUTTON_RIGHT GPIO_PIN_6
#define EK_BUTTON_SELECT GPIO_PIN_7

#endif
