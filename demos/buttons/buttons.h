// The button demo: an interrupt handler hands inputs to three tasks through
// a semaphore, a mailbox and event flags; a fourth task, woken by events
// from the tick hook, drives a spinner. The program logic is buttons.cpp;
// each board variant (joystick on the STM3220G-EVAL, push buttons on the
// EK-LM3S1968) has its start-up, handler, texts and outputs in an adapter.
#ifndef BUTTONS_H
#define BUTTONS_H

#include "Velkor.h"

// A word on the console (ends in "\r", no line feed) and on the display.
struct Say {
    const char* console;
    const char* display;
};

extern TaskDesc* TaskUpDown;
extern TaskDesc* TaskTick;
extern MboxDesc* MbxUpDown;
extern int32_t CBcnt;

void FctUpDown();
void FctTick();

namespace buttons {

// Texts of the variant; left is absent (nullptr console) on the buttons board.
struct Texts {
    Say select, up, down, right, left;
};
extern const Texts kTexts;

// Shown by the tasks: the console word and the display line.
void show(const Say& say);
// The spinner's character and a carriage return.
void spin(char c);

// The four tasks ("Center", "UpDown", "LftRgh", "Tick  ", level 1, started)
// and the objects, in the order of the start-up.
void createTasks(OStaskFct selectFct, OStaskFct sideFct, TaskDesc** selectTask, TaskDesc** sideTask,
                 const char* semName, SemaDesc** sem);

// Bodies of the select and side tasks over the variant's objects.
[[noreturn]] void selectBody(SemaDesc* const& sem);
[[noreturn]] void sideBody();

} // namespace buttons

#endif
