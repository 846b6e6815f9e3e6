// Task showcase on the EK-LM3S1968: commands from UART0.
#include "showcase.h"

#include "stellaris.h"

namespace showcase {

const bool kWideListing = true;

int consoleByte() {
    if (!UARTCharsAvail(UART0_BASE)) return -1;
    return static_cast<int>(UARTCharGetNonBlocking(UART0_BASE));
}

} // namespace showcase
