// Trimmer demo on the LPC1766-STK: ADC channel 5 (P1.31), one result taken
// per tick by the ADC interrupt, every eighth posted; the 132x132 LCD with a
// bar that redraws only the columns that change.
#include "trimmer.h"

#include "demo_board.h"
#include "drv_glcd.h"
#include "lpc17xx_drivers.h"
#include "trimmer_logic.h"

#include <stdio.h>

namespace {
int32_t ADCcnt;
int32_t PrevBar;

// One text row, with interrupts off around it.
void textRow(int row, const char* text) {
    const int32_t prev = OSintCtrl(0);
    GLCD_SetWindow(0, 12 * row + 3, 131, 12 * row + 15);
    GLCD_TextSetPos(0, 0);
    GLCD_print("\f %s\r", text);
    OSintCtrl(prev);
}

void paintColumns(int32_t from, int32_t to, LdcPixel_t color) {
    for (int32_t c = from; c < to; ++c) {
        for (int32_t g = 100; g <= 124; ++g) {
            uint8_t col = static_cast<uint8_t>(c), page = static_cast<uint8_t>(g);
            uint8_t pixel[2] = {static_cast<uint8_t>(color & 0xFF), static_cast<uint8_t>((color >> 8) & 0x0F)};
            GLCD_SendCmd(CASET, &col, 0);
            GLCD_SendCmd(PASET, &page, 0);
            GLCD_SendCmd(RAMWR, pixel, 2);
            GLCD_SendCmd(RAMWR, pixel, 2);
        }
    }
}
} // namespace

void DrawBar(int32_t percent) {
    const int32_t n = trimmer::barLength(percent, 132);
    if (PrevBar < n) paintColumns(PrevBar, n, 0x000);
    if (n < PrevBar) paintColumns(n, PrevBar, 0xFFF);
    PrevBar = n;
}

namespace trimmer {

const uint32_t kFullScale = 512;

void boardTickStep() { NVIC_EnableIRQ(ADC_IRQn); }  // lets the handler take the next result
void boardShow(const char* text) { textRow(6, text); }
void boardBar(int32_t percent) { DrawBar(percent); }

} // namespace trimmer

// At most one result per tick; the interrupt stays off until the next tick.
// The converter makes one conversion per software start, so the next one is
// started here, ready for the next tick.
void ADChandler() {
    if (ADC_ChannelGetStatus(LPC_ADC, ADC_CHANNEL_5, ADC_DATA_DONE) == RESET) return;
    const uint32_t x = ADC_ChannelGetData(LPC_ADC, ADC_CHANNEL_5);
    NVIC_DisableIRQ(ADC_IRQn);
    ADC_StartCmd(LPC_ADC, ADC_START_NOW);
    ADCcnt = ADCcnt + 1;
    if (ADCcnt >= 8) {
        MBXput(MbxADC, static_cast<intptr_t>(trimmer::roundedEighth(x)), 0);
        EVTset(A_E, 1);
        ADCcnt = 0;
    }
}

int main() {
    demoClockInit();
    OSstart();
    A_E = G_OStaskNow;
    demoConsoleInit();
    GLCD_PowerUpInit(nullptr);
    GLCD_Backlight(0x20);
    Dly100us(3000);
    GLCD_SetFont(&Terminal_9_12_6, 0x000, 0xFFF);
    for (int i = 0; i < 10; ++i) textRow(i, " ");
    GLCD_SetWindow(0, 0, 131, 131);
    GLCD_TextSetPos(0, 0);
    GLCD_SetWindow(0, 120, 131, 131);
    GLCD_TextSetPos(0, 0);
    GLCD_print("\f \r");
    GLCD_SetWindow(0, 0, 131, 12);
    GLCD_TextSetPos(0, 0);
    GLCD_print("\f \r");
    demoTickStart();
    PINSEL_CFG_Type pin{1, 31, 3, 0, 0};
    PINSEL_ConfigPin(&pin);
    ADC_Init(LPC_ADC, 1000);
    ADC_IntConfig(LPC_ADC, ADC_ADINTEN5, ENABLE);
    ADC_ChannelCmd(LPC_ADC, ADC_CHANNEL_5, ENABLE);
    G_OSisrTbl[ADC_IRQn + 1] = ADChandler;
    MbxADC = MBX__open("ADC", 5, 0);
    MbxTime = MBX__open("Time", 5, 0);
    ADC_StartCmd(LPC_ADC, ADC_START_NOW);
    NVIC_EnableIRQ(ADC_IRQn);
    OSintCtrl(1);
    puts("\n\n");
    puts("\n       Velkor Demo 6\n");
    puts("\n    Olimex LPC1766-STK\n");
    puts("\n      Use the trimmer\n\n");
    textRow(1, "    Velkor Demo 6");
    textRow(3, "   Use the trimmer");
    trimmer::mainLoop();
}
