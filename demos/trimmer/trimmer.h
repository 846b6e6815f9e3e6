// The trimmer demo: the ADC handler posts scaled trimmer readings to the
// mailbox "ADC", the tick hook posts seconds to the mailbox "Time", and each
// post sets event 1 of the main task, which shows mm:ss and the percentage
// on the console and the LCD with a bar graph. trimmer.cpp is the program;
// each board has its start-up, ADC side and display output in an adapter.
#ifndef TRIMMER_H
#define TRIMMER_H

#include "Velkor.h"

extern MboxDesc* MbxADC;
extern MboxDesc* MbxTime;
extern TaskDesc* A_E;
extern char Str[64];

namespace trimmer {

// Board adapter.
extern const uint32_t kFullScale;  // posted reading that means 100 %
void boardTickStep();              // first step of the tick hook
void boardShow(const char* text);  // the status text on the LCD
void boardBar(int32_t percent);

// Seconds and mailbox side of the tick hook.
void tickSeconds();
// The main task's loop (never returns).
[[noreturn]] void mainLoop();

} // namespace trimmer

void ADChandler();

#endif
