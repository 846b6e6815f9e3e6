// The trimmer demo's program logic, shared by both boards.
#include "trimmer.h"

#include "demo_events.h"
#include "trimmer_logic.h"

#include <stdio.h>

MboxDesc* MbxADC;
MboxDesc* MbxTime;
TaskDesc* A_E;
char Str[64] = "   ";

namespace {
int32_t SecCnt;
int32_t Seconds;
} // namespace

namespace trimmer {

// Called from TIMcallBack on each tick; every 100th call advances the seconds count (3599 wraps to
// 0), posts it to MbxTime and sets event 1 of A_E, so the main task wakes.
void tickSeconds() {
    SecCnt = SecCnt + 1;
    if (SecCnt >= 100) {
        Seconds = nextSecond(Seconds);
        SecCnt = 0;
        MBXput(MbxTime, Seconds, 0);
        EVTset(A_E, 1);
    }
}

void mainLoop() {
    ClockDigits clock{0, 0, 0, 0};
    uint32_t reading = 0;
    for (;;) {
        // Both mailboxes are drained without waiting, so only the newest time and reading are
        // shown however many posts arrived.
        waitAnyEvent();
        intptr_t v = 0;
        while (MBXget(MbxTime, &v, 0) == 0) clock = clockOf(static_cast<uint32_t>(v));
        while (MBXget(MbxADC, &v, 0) == 0) reading = static_cast<uint32_t>(v);
        const int32_t p = percentOf(reading, kFullScale);
        // Writing from index 3 keeps Str's first three characters; the trailing spaces cover
        // longer earlier text, such as "ADC:100%" followed by "ADC:5%".
        sprintf(Str + 3, "[%d%d:%d%d] ADC:%u%%       ", static_cast<int>(clock.tensMin), static_cast<int>(clock.min),
                static_cast<int>(clock.tensSec), static_cast<int>(clock.sec), static_cast<unsigned>(p));
        printf("%s\r", Str);
        boardShow(Str);
        boardBar(p);
    }
}

} // namespace trimmer

void TIMcallBack() {
    trimmer::boardTickStep();
    trimmer::tickSeconds();
}

void IdleTask() {
    for (;;) {
    }
}
