// STM3220G-EVAL LEDs: LED1 PG6, LED2 PG8, LED3 PI9, LED4 PC7, lit by a high level.
#include "stm322xg_eval.h"

namespace {

// Maps each LED to its port, pin and clock. Init enables the clock, makes the pin an output and
// starts it off; the other calls only change the pin level.
struct LedPin {
    GPIO_TypeDef* port;
    uint16_t pin;
    uint32_t clock;
};

LedPin ledPin(Led_TypeDef led) {
    switch (led) {
    case LED1: return {GPIOG, GPIO_Pin_6, RCC_AHB1Periph_GPIOG};
    case LED2: return {GPIOG, GPIO_Pin_8, RCC_AHB1Periph_GPIOG};
    case LED3: return {GPIOI, GPIO_Pin_9, RCC_AHB1Periph_GPIOI};
    // Any other value falls through to LED4's pin.
    default: return {GPIOC, GPIO_Pin_7, RCC_AHB1Periph_GPIOC};
    }
}

} // namespace

extern "C" {

void STM_EVAL_LEDInit(Led_TypeDef led) {
    const LedPin p = ledPin(led);
    RCC_AHB1PeriphClockCmd(p.clock, ENABLE);
    GPIO_InitTypeDef init{p.pin, GPIO_Mode_OUT, GPIO_Speed_50MHz, GPIO_OType_PP, GPIO_PuPd_UP};
    GPIO_Init(p.port, &init);
    GPIO_ResetBits(p.port, p.pin);
}

// These calls set no clock or mode, so STM_EVAL_LEDInit must run first.
void STM_EVAL_LEDOn(Led_TypeDef led) { GPIO_SetBits(ledPin(led).port, ledPin(led).pin); }
void STM_EVAL_LEDOff(Led_TypeDef led) { GPIO_ResetBits(ledPin(led).port, ledPin(led).pin); }
void STM_EVAL_LEDToggle(Led_TypeDef led) { GPIO_ToggleBits(ledPin(led).port, ledPin(led).pin); }

} // extern "C"
