// Task showcase on the EK-LM3S1968 OLED: the label lines at x 0, the task
// lines overwritten from x 36, the clock at (39, 88); all at grey level 15.
#include "showcase.h"

#include "rit128x96x4.h"

namespace showcase {

const DisplayFacts kDisplay = {
    25, false, true, 32, 8, 36, 88, 39, 0, 0,
    {"00.0s  Px      ", "00.0s  Px      ", "00.0s  Px      ", "00.0s  Px      ", "00.0s  Px      ", "00.0s  Px      "},
    "00:00:00   "};

void displayEarlyInit() {}

void displayInitialScreen() {
    static const char* const kLabels[kTasks] = {"High  00.0s  P2     ", "RR-A  00.0s  P4     ", "RR-B  00.0s  P4     ",
                                                "RR-C  00.0s  P4     ", "ST-A  00.0s  P7     ", "ST-B  00.0s  P9     "};
    RIT128x96x4Init(1000000);
    RIT128x96x4StringDraw("     Velkor Demo", 0, 16, 15);
    for (int i = 0; i < kTasks; ++i) RIT128x96x4StringDraw(kLabels[i], 0, 32 + 8 * i, 15);
}

void displayDraw(const DispInfoEntry& e) {
    RIT128x96x4StringDraw(e.Text, static_cast<unsigned long>(e.Col), static_cast<unsigned long>(e.Row), 15);
}

} // namespace showcase
