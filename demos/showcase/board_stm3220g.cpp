// Task showcase on the STM3220G-EVAL: commands from USART3.
#include "showcase.h"

#include "stm32f2xx_stdperiph.h"

namespace showcase {

const bool kWideListing = true;

int consoleByte() {
    if (USART_GetFlagStatus(USART3, USART_FLAG_RXNE) == RESET) return -1;
    return USART_ReceiveData(USART3) & 0xFF;
}

} // namespace showcase
