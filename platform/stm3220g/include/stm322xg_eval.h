// STM3220G-EVAL board utilities: the COM port and the LEDs, with the board
// kit's names. COM1 is USART3 on PC10 (TX) and PC11 (RX); LED1 to LED4 are
// PG6, PG8, PI9 and PC7, lit by a high level.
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

} // extern "C"

#endif
