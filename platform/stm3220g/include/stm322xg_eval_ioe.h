// STM3220G-EVAL IO expanders (two STMPE811 on I2C1 at bus addresses 0x82 and
// 0x88) with the board kit's calls: the five-way joystick is on pins 3 to 7
// of the second expander (active low), whose interrupt output drives PI2
// (EXTI line 2, interrupt 8).
#ifndef STM322XG_EVAL_IOE_H
#define STM322XG_EVAL_IOE_H

#include <stdint.h>

#include "stm32f2xx_stdperiph.h"

extern "C" {

#define IOE_OK 0
#define IOE_FAILURE 1
#define IOE_TIMEOUT 2

#define IOE_1_ADDR 0x82
#define IOE_2_ADDR 0x88

#define IOE_ITSRC_JOYSTICK 0x04u

#define IOE_GIT_GPIO 0x80  // global interrupt status: a GPIO pin
#define JOY_IO_PINS 0xF8   // pins 3 to 7 of IOE_2

typedef enum { JOY_NONE = 0, JOY_SEL = 1, JOY_DOWN = 2, JOY_LEFT = 3, JOY_RIGHT = 4, JOY_UP = 5 } JOYState_TypeDef;

uint8_t IOE_Config(void);
uint8_t IOE_ITConfig(uint32_t sources);
FlagStatus IOE_GetGITStatus(uint8_t deviceAddr, uint8_t globalIt);
uint8_t IOE_ClearGITPending(uint8_t deviceAddr, uint8_t globalIt);
uint8_t IOE_ClearIOITPending(uint8_t deviceAddr, uint8_t ioIt);
JOYState_TypeDef IOE_JoyStickGetState(void);

} // extern "C"

#endif
