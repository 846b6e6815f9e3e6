// STM3220G-EVAL COM port: USART3 on PC10/PC11 (alternate function 7). Only
// programs registers, so both builds use it.
#include "stm322xg_eval.h"

extern "C" void STM_EVAL_COMInit(COM_TypeDef, USART_InitTypeDef* init) {
    RCC_AHB1PeriphClockCmd(RCC_AHB1Periph_GPIOC, ENABLE);
    RCC_APB1PeriphClockCmd(RCC_APB1Periph_USART3, ENABLE);
    GPIO_PinAFConfig(GPIOC, 10, GPIO_AF_USART3);
    GPIO_PinAFConfig(GPIOC, 11, GPIO_AF_USART3);
    GPIO_InitTypeDef pins{};
    pins.GPIO_Pin = GPIO_Pin_10 | GPIO_Pin_11;
    pins.GPIO_Mode = GPIO_Mode_AF;
    pins.GPIO_Speed = GPIO_Speed_50MHz;
    pins.GPIO_OType = GPIO_OType_PP;
    pins.GPIO_PuPd = GPIO_PuPd_UP;
    GPIO_Init(GPIOC, &pins);
    USART_Init(USART3, init);
    USART_Cmd(USART3, ENABLE);
}
