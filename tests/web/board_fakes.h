// Stand-ins for the STM3220G-EVAL board utilities and the clock calls that the
// board's web application makes: LEDs, buttons, joystick, LCD lines and the
// RTC, each recording what was done to it.
#ifndef BOARD_FAKES_H
#define BOARD_FAKES_H

#include "stm32f2xx_rtc.h"

#include <string>
#include <vector>

namespace bf {

struct Board {
    bool led[4] = {};
    int pin[3] = {0, 1, 1};  // button input levels: all released
    int joystick = 0;        // JOY_NONE .. JOY_UP
    int joystickReads = 0;
    // The LCD by line: the text drawn since the line was last cleared; a
    // line never touched reads "<untouched>".
    std::string line[10];
    int clears[10] = {};
    RTC_TimeTypeDef time{};
    RTC_DateTypeDef date{};
    int setTimeCalls = 0, setDateCalls = 0;
    int lsiPolls = 2;                // the LSI becomes ready after this many polls
    std::vector<std::string> calls;  // clock and power calls, in order
};

Board& board();
void resetBoard();

} // namespace bf

#endif
