// STM3220G-EVAL board utilities: the COM port, the LEDs and the push
// buttons, with the board kit's names. COM1 is USART3 on PC10 (TX) and PC11
// (RX); LED1 to LED4 are PG6, PG8, PI9 and PC7, lit by a high level. The
// buttons are Wakeup on PA0 (reads 1 while pressed), Tamper on PC13 and Key
// on PG15 (both read 0 while pressed).
#ifndef STM322XG_EVAL_H
#define STM322XG_EVAL_H

#include "stm32f2xx_stdperiph.h"

extern "C" {

typedef enum { COM1 = 0 } COM_TypeDef;
typedef enum { LED1 = 0, LED2 = 1, LED3 = 2, LED4 = 3 } Led_TypeDef;

#define EVAL_COM1 USART3

void STM_EVAL_COMInit(COM_TypeDef com, USART_InitTypeDef* init);
void STM_EVAL_LEDInit(Led_TypeDef led);
void STM_EVAL_LEDOn(Led_TypeDef led);
void STM_EVAL_LEDOff(Led_TypeDef led);
void STM_EVAL_LEDToggle(Led_TypeDef led);

typedef enum { BUTTON_WAKEUP = 0, BUTTON_TAMPER = 1, BUTTON_KEY = 2 } Button_TypeDef;
typedef enum { BUTTON_MODE_GPIO = 0, BUTTON_MODE_EXTI = 1 } ButtonMode_TypeDef;

// Plain input; the interrupt mode (BUTTON_MODE_EXTI) is not provided, no
// program uses it: the pin is set up as an input all the same.
void STM_EVAL_PBInit(Button_TypeDef button, ButtonMode_TypeDef mode);
// The button's input level, 0 or 1.
uint32_t STM_EVAL_PBGetState(Button_TypeDef button);

} // extern "C"

#endif
