// The task showcase: six busy tasks under priority levels, round robin and
// starvation protection, a mutex script that shows priority inheritance, a
// suspend script, a status line per task and a clock, and console commands.
// The program is showcase.cpp; what differs between the four variants is in
// two small adapters: the board (console input, listing format) and the
// display (initial screen, drawing one request, positions, wake interval).
#ifndef SHOWCASE_H
#define SHOWCASE_H

#include <stdint.h>

#include "Velkor.h"
#include "showcase_logic.h"

// One task's record; every field is a word.
struct TskDscEntry {
    TaskDesc* Task;
    MboxDesc* Mbx;       // requests to the task: 1 reset run time, 2 lock Mutex, 4 unlock it
    int32_t Running;
    int32_t ResetSent;
    int32_t RunTicks;
    int32_t BlockMark;
    int32_t OwnMark;
};

// One display request: a Display slot and where it goes (its meaning is the
// display's: terminal row and column, LCD text row, OLED y and x).
struct DispInfoEntry {
    char* Text;
    int32_t Row;
    int32_t Col;
};

// Slots are 26 bytes: the LCD's whole rows; the other displays use the
// first 16 (the changing part only).
inline constexpr int kSlotBytes = 26;
inline constexpr int kClockSlot = 6;

extern TaskDesc* AdamEve;
extern MboxDesc* MbxDisp;
extern SemaDesc* Mutex;
extern SemaDesc* SemaAE;
extern TskDscEntry TskDsc[showcase::kTasks];
extern char Display[7][kSlotBytes];
extern DispInfoEntry DispInfo[31];
extern int32_t g_DispIdx;

// Body of the six tasks.
void Fct();

namespace showcase {

// ---- display adapter ----
struct DisplayFacts {
    int32_t wakeTicks;        // the main task's wake interval N
    bool terminal;            // VT100 screen on the console
    bool clockFromPrompt;     // G_OStimCnt = 0 once the first prompt is shown
    int32_t taskRow0, taskRowStep, taskCol;  // request position of task i: (taskRow0 + i x step, taskCol)
    int32_t clockRow, clockCol;
    int32_t taskShift, clockShift;  // where the changing part starts inside a slot
    const char* taskSlot[kTasks];   // initial slot texts
    const char* clockSlot;
};
extern const DisplayFacts kDisplay;
void displayEarlyInit();     // before the tick starts (the LCD's power-up)
void displayInitialScreen(); // after the program start-up, interrupts still off
void displayDraw(const DispInfoEntry& e);  // with interrupts disabled

// Terminal variants: draws one request (cursor, text, cursor back to row 15).
} // namespace showcase
void UpdateDisp(const DispInfoEntry* e);
namespace showcase {

// ---- board adapter ----
extern const bool kWideListing;
int consoleByte();  // the next received byte, or -1

} // namespace showcase

#endif
