// STM3220G-EVAL push buttons: Wakeup PA0, Tamper PC13, Key PG15, read as
// plain inputs (the board pulls them up or down itself). Programs registers
// only, so it serves both builds; in the host build the simulated board
// drives the pins (sim/eval_buttons_sim.cpp).
#include "stm322xg_eval.h"

namespace {

struct ButtonPin {
    GPIO_TypeDef* port;
    uint16_t pin;
    uint32_t clock;
};

ButtonPin buttonPin(Button_TypeDef button) {
    switch (button) {
    case BUTTON_WAKEUP: return {GPIOA, GPIO_Pin_0, RCC_AHB1Periph_GPIOA};
    case BUTTON_TAMPER: return {GPIOC, GPIO_Pin_13, RCC_AHB1Periph_GPIOC};
    default: return {GPIOG, GPIO_Pin_15, RCC_AHB1Periph_GPIOG};
    }
}

} // namespace

extern "C" void STM_EVAL_PBInit(Button_TypeDef button, ButtonMode_TypeDef) {
    const ButtonPin p = buttonPin(button);
    RCC_AHB1PeriphClockCmd(p.clock, ENABLE);
    GPIO_InitTypeDef init{p.pin, GPIO_Mode_IN, GPIO_Speed_2MHz, GPIO_OType_PP, GPIO_PuPd_NOPULL};
    GPIO_Init(p.port, &init);
}

extern "C" uint32_t STM_EVAL_PBGetState(Button_TypeDef button) {
    const ButtonPin p = buttonPin(button);
    return GPIO_ReadInputDataBit(p.port, p.pin);
}
