// Millisecond to tick conversion of the CMSIS-RTOS layer, for any tick
// period (OSmsToTicks applies it with OS_TICK_PERIOD_US).
//
// Rounded to the nearest tick in 64-bit arithmetic, so every 32-bit
// millisecond value converts without wrapping; a result beyond the largest
// positive tick count saturates there (a kernel time-out is a signed tick
// count). osWaitForever is not special here: callers test it first.
#ifndef CMSIS_TICKS_H
#define CMSIS_TICKS_H

#include <stdint.h>

namespace cmsis {

constexpr int32_t msToTicks(uint32_t millisec, uint32_t periodUs) {
    const uint64_t ticks = (static_cast<uint64_t>(millisec) * 1000u + periodUs / 2) / periodUs;
    return ticks > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(ticks);
}

} // namespace cmsis

#endif
