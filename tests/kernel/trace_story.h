// Small helpers for scenarios whose trace tells a story over ticks: numbers
// (tick counts, levels, turn lengths) written into the trace as decimal text.
#ifndef KTEST_TRACE_STORY_H
#define KTEST_TRACE_STORY_H

#include <stdint.h>

#include "harness.h"
#include "ktest.h"

namespace kt {

inline void traceNum(int32_t v) {
    char digits[12];
    int n = 0;
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) trace('-');
    while (n > 0) trace(digits[--n]);
}

} // namespace kt

// Compares the whole trace; a failure shows the story that did happen.
#define KT_STORY(expected)                                                   \
    do {                                                                     \
        if (!kt::textEq(kt::traced(), (expected))) {                         \
            kt::failText(__FILE__, __LINE__, "trace is not \"" expected "\", it is:"); \
            kt::failText(__FILE__, __LINE__, kt::traced());                  \
        }                                                                    \
    } while (0)

#endif
