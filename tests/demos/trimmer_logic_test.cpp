// Trimmer demo arithmetic: percentages, rounding, clock and bar lengths.
#include "trimmer_logic.h"

#include <gtest/gtest.h>

using namespace trimmer;

// percentOf truncates: 4094 of 4095 gives 99 and 41 gives 1, while 2457 is exactly 60 in integers.
TEST(TrimmerLogic, Percentages) {
    struct Case {
        uint32_t reading, fullScale;
        int32_t percent;
    };
    const Case cases[] = {
        {0, 4095, 0}, {4095, 4095, 100}, {4094, 4095, 99}, {2457, 4095, 60},  // 2457 / 40.95 in doubles gives 59
        {41, 4095, 1}, {40, 4095, 0},     {0, 512, 0},     {512, 512, 100}, {511, 512, 99}, {256, 512, 50},
    };
    for (const Case& c : cases) EXPECT_EQ(percentOf(c.reading, c.fullScale), c.percent) << c.reading;
}

// roundedEighth divides by eight and rounds halves up, so 3 gives 0 and 4 gives 1; nextSecond
// wraps 3599 to 0.
TEST(TrimmerLogic, RoundedMeanAndClock) {
    EXPECT_EQ(roundedEighth(8 * 4095), 4095u);
    EXPECT_EQ(roundedEighth(3), 0u);
    EXPECT_EQ(roundedEighth(4), 1u);
    EXPECT_EQ(roundedEighth(4095 + 4), 512u);  // LPC: one 12-bit result scaled to 0..512
    const ClockDigits c = clockOf(3599);
    EXPECT_EQ(c.tensMin, 5);
    EXPECT_EQ(c.min, 9);
    EXPECT_EQ(c.tensSec, 5);
    EXPECT_EQ(c.sec, 9);
    EXPECT_EQ(nextSecond(3599), 0);
    EXPECT_EQ(nextSecond(0), 1);
}

// The bar is the percentage of the width, truncated: 99 of 132 is 130.68, giving 130.
TEST(TrimmerLogic, BarLengths) {
    EXPECT_EQ(barLength(0, 320), 0);
    EXPECT_EQ(barLength(50, 320), 160);
    EXPECT_EQ(barLength(100, 320), 320);
    EXPECT_EQ(barLength(99, 132), 130);
    EXPECT_EQ(barLength(100, 132), 132);
}
