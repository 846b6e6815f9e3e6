// Task showcase on the LPC1766-STK colour LCD: ten text rows of 12 pixels,
// each drawn as a whole (form feed, one blank, the slot's text).
#include "showcase.h"

#include "drv_glcd.h"

namespace showcase {

const DisplayFacts kDisplay = {
    100, false, true, 2, 1, 36, 9, 39, 6, 7,
    {"High  00.0s  Px      ", "RR-A  00.0s  Px      ", "RR-B  00.0s  Px      ", "RR-C  00.0s  Px      ",
     "ST-A  00.0s  Px      ", "ST-B  00.0s  Px      "},
    "       00:00:00      "};

namespace {
void drawRow(int32_t row, const char* text) {
    GLCD_SetWindow(0, 12 * row + 3, 131, 12 * row + 15);
    GLCD_TextSetPos(0, 0);
    GLCD_print("\f %s\r", text);
}
} // namespace

void displayEarlyInit() {
    GLCD_PowerUpInit(nullptr);
    GLCD_Backlight(32);
    Dly100us(3000);
    GLCD_SetFont(&Terminal_9_12_6, 0x000, 0xFFF);
    GLCD_SetWindow(0, 0, 131, 131);
    GLCD_TextSetPos(0, 0);
    GLCD_SetWindow(0, 120, 131, 131);
    GLCD_TextSetPos(0, 0);
    GLCD_print("\f \r");
    GLCD_SetWindow(0, 0, 131, 12);
    GLCD_TextSetPos(0, 0);
    GLCD_print("\f \r");
}

void displayInitialScreen() {
    static const char kBlank[] = "                    ";
    drawRow(0, "     Velkor Demo    ");
    drawRow(1, kBlank);
    for (int i = 0; i < kTasks; ++i) drawRow(2 + i, Display[i]);
    drawRow(8, kBlank);
    drawRow(9, Display[kClockSlot]);
}

void displayDraw(const DispInfoEntry& e) { drawRow(e.Row, e.Text); }

} // namespace showcase
