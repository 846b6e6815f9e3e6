// A host image on the simulated STM3220G-EVAL whose task prints numbered
// lines on the console and then ends the program the way argv[1] names:
//   exit     exit(7) from the task
//   halt     OShalt() from the task
//   isrhalt  OShalt() from the SysTick handler (a signal on the processor thread)
//   check    a broken ready list that the invariant checker stops
// The printer sleeps a tick now and then, so that the tick and the task
// switches to the busy tasks below it go on while it prints; in isrhalt the
// handler prints the last lines itself and halts at once.
#include "Velkor.h"
#include "demo_board.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kLines = 200;
constexpr int kHandlerLines = 10;  // isrhalt: the last lines, printed by the handler
constexpr int kPrinterLevel = 2;
constexpr int kBusyLevel = 5;
const char* g_mode = "exit";
volatile bool g_haltInTick;
int g_printed;

void printUpTo(int last) {
    while (g_printed < last) {
        ++g_printed;
        printf("line %03d of the output before the program ends\n", g_printed);
        if (g_printed % 50 == 25) TSKsleep(1);  // not after the last: it ends at once
    }
}

void busy() {
    for (;;) {
    }
}

void printer() {
    const bool inHandler = std::strcmp(g_mode, "isrhalt") == 0;
    printUpTo(inHandler ? kLines - kHandlerLines : kLines);
    if (std::strcmp(g_mode, "exit") == 0) exit(7);
    if (std::strcmp(g_mode, "halt") == 0) OShalt();
    if (inHandler) {
        g_haltInTick = true;
        busy();
    }
    if (std::strcmp(g_mode, "check") == 0) {
        g_TaskRdy[OS_LEVELS - 1]->Tail = G_OStaskNow;
        OSschedule();
    }
    printf("unknown mode %s\n", g_mode);
    exit(2);
}

} // namespace

extern "C" void IdleTask(void) {
    for (;;) {
    }
}

extern "C" void TIMcallBack(void) {
    if (!g_haltInTick) return;
    while (g_printed < kLines) printf("line %03d of the output before the program ends\n", ++g_printed);
    OShalt();
}

int main(int argc, char** argv) {
    if (argc > 1) g_mode = argv[1];
    demoClockInit();
    OSstart();
    demoConsoleInit();
    demoTickStart();
    TSKcreate("busy1", kBusyLevel, 1024, busy, 1);
    TSKcreate("busy2", kBusyLevel, 1024, busy, 1);
    TSKcreate("printer", kPrinterLevel, 1024, printer, 1);
    OSintCtrl(1);
    for (;;) TSKsleep(100);
}
