// The trimmer demo's arithmetic: readings to percentages, the clock digits
// and the bar lengths. Kernel-free, for the program and its unit tests.
#ifndef TRIMMER_LOGIC_H
#define TRIMMER_LOGIC_H

#include <stdint.h>

namespace trimmer {

// Percentage of a reading whose full scale is fullScale (4095 on the
// STM3220G build, 512 on the LPC1766-STK build), truncated. Integer
// arithmetic: it is the exact quotient reading / (fullScale / 100), which
// the floating-point division rounds down by one at some exact multiples
// (2457 / 40.95 gives 59.999...).
inline int32_t percentOf(uint32_t reading, uint32_t fullScale) {
    return static_cast<int32_t>(static_cast<uint64_t>(reading) * 100u / fullScale);
}

// Mean of eight conversions, rounded.
inline uint32_t roundedEighth(uint32_t sum) { return (sum + 4u) >> 3; }

struct ClockDigits {
    int32_t tensMin, min, tensSec, sec;
};
inline ClockDigits clockOf(uint32_t seconds) {
    return {static_cast<int32_t>(seconds / 600u), static_cast<int32_t>((seconds % 600u) / 60u),
            static_cast<int32_t>((seconds % 60u) / 10u), static_cast<int32_t>(seconds % 10u)};
}

// Next value of the seconds count (0 to 3599).
inline int32_t nextSecond(int32_t seconds) { return seconds + 1 >= 3600 ? 0 : seconds + 1; }

// Length in pixels of the black part of the bar.
inline int32_t barLength(int32_t percent, int32_t width) { return percent * width / 100; }

} // namespace trimmer

#endif
