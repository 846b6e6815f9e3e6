// Trimmer demo on the STM3220G-EVAL: ADC3 channel 7 (PF9) started by the
// tick, each result moved by DMA2 stream 0, whose transfer-complete
// interrupt averages eight; the 320x240 LCD with a bar redrawn whole.
#include "trimmer.h"

#include "demo_board.h"
#include "stm322xg_eval.h"
#include "stm322xg_eval_lcd.h"
#include "trimmer_logic.h"

#include <stdio.h>

namespace {
int32_t ADCcnt;
// Running sum of the current group of conversions; it goes back to 0 once eight have been posted.
uint32_t ADCavg;
// Written by DMA2 stream 0 after each conversion, so it is volatile.
volatile uint16_t ADC3ConvertedValue;

void lcdLine(int n, const char* text) { LCD_DisplayStringLine(LINE(n), reinterpret_cast<uint8_t*>(const_cast<char*>(text))); }
} // namespace

namespace trimmer {

const uint32_t kFullScale = 4095;

// Starts one conversion per tick; its DMA transfer raises the interrupt that ADChandler serves.
void boardTickStep() { ADC_SoftwareStartConv(ADC3); }

void boardShow(const char* text) {
    LCD_SetColors(0x0000, 0xF9C0);
    lcdLine(6, text);
}

// Pixel rows 192 to 227: grey from column 319 - b towards 0, then black
// from column 319 (the text edge) for b columns.
void boardBar(int32_t percent) {
    const int32_t b = barLength(percent, 320);
    LCD_SetColors(0xF7DE, 0xF7DE);
    // At b of 320 the grey length would be 0, so it is skipped.
    if (b < 320)
        for (uint16_t r = 192; r < 228; ++r) LCD_DrawLine(r, static_cast<uint16_t>(319 - b), static_cast<uint16_t>(320 - b), LCD_DIR_HORIZONTAL);
    LCD_SetColors(0x0000, 0x0000);
    for (uint16_t r = 192; r < 228; ++r) LCD_DrawLine(r, 319, static_cast<uint16_t>(b), LCD_DIR_HORIZONTAL);
}

} // namespace trimmer

void ADC3_CH7_DMA_Config() {
    // Clocks for DMA2, port F and ADC3 go on before their registers are set.
    RCC_AHB1PeriphClockCmd(RCC_AHB1Periph_DMA2 | RCC_AHB1Periph_GPIOF, ENABLE);
    RCC_APB2PeriphClockCmd(RCC_APB2Periph_ADC3, ENABLE);

    DMA_InitTypeDef dma;
    dma.DMA_Channel = DMA_Channel_2;
    dma.DMA_PeripheralBaseAddr = 0x4001224C;  // ADC3's data register
    dma.DMA_Memory0BaseAddr = reinterpret_cast<uintptr_t>(&ADC3ConvertedValue);
    dma.DMA_DIR = DMA_DIR_PeripheralToMemory;
    // One half-word, circular, with neither address moving: every conversion lands in
    // ADC3ConvertedValue and the stream rearms itself.
    dma.DMA_BufferSize = 1;
    dma.DMA_PeripheralInc = DMA_PeripheralInc_Disable;
    dma.DMA_MemoryInc = DMA_MemoryInc_Disable;
    dma.DMA_PeripheralDataSize = DMA_PeripheralDataSize_HalfWord;
    dma.DMA_MemoryDataSize = DMA_MemoryDataSize_HalfWord;
    dma.DMA_Mode = DMA_Mode_Circular;
    dma.DMA_Priority = DMA_Priority_High;
    dma.DMA_FIFOMode = DMA_FIFOMode_Disable;
    dma.DMA_FIFOThreshold = DMA_FIFOThreshold_HalfFull;
    dma.DMA_MemoryBurst = DMA_MemoryBurst_Single;
    dma.DMA_PeripheralBurst = DMA_PeripheralBurst_Single;
    DMA_Init(DMA2_Stream0, &dma);
    DMA_ITConfig(DMA2_Stream0, DMA_IT_TC, ENABLE);
    DMA_Cmd(DMA2_Stream0, ENABLE);

    NVIC_InitTypeDef nvic{DMA2_Stream0_IRQn, 0, 0, ENABLE};
    NVIC_Init(&nvic);

    GPIO_InitTypeDef pin{};
    pin.GPIO_Pin = GPIO_Pin_9;
    pin.GPIO_Mode = GPIO_Mode_AN;
    pin.GPIO_PuPd = GPIO_PuPd_NOPULL;
    GPIO_Init(GPIOF, &pin);

    ADC_CommonInitTypeDef common{ADC_Mode_Independent, ADC_Prescaler_Div2, ADC_DMAAccessMode_Disabled,
                                 ADC_TwoSamplingDelay_5Cycles};
    ADC_CommonInit(&common);

    ADC_InitTypeDef adc;
    adc.ADC_Resolution = ADC_Resolution_12b;
    adc.ADC_ScanConvMode = DISABLE;
    adc.ADC_ContinuousConvMode = DISABLE;
    // There is no trigger edge, so the T1_CC1 source has no effect and conversions start only by
    // software.
    adc.ADC_ExternalTrigConvEdge = ADC_ExternalTrigConvEdge_None;
    adc.ADC_ExternalTrigConv = ADC_ExternalTrigConv_T1_CC1;
    adc.ADC_DataAlign = ADC_DataAlign_Right;
    adc.ADC_NbrOfConversion = 1;
    ADC_Init(ADC3, &adc);
    ADC_RegularChannelConfig(ADC3, ADC_Channel_7, 1, ADC_SampleTime_3Cycles);
    // Keeps DMA requests coming after each transfer, so the circular stream serves every later
    // conversion.
    ADC_DMARequestAfterLastTransferCmd(ADC3, ENABLE);
    ADC_DMACmd(ADC3, ENABLE);
    ADC_Cmd(ADC3, ENABLE);
}

// DMA2 stream 0 transfer complete: one conversion; every eighth posts the
// rounded mean.
void ADChandler() {
    // Adds the newest conversion. The eighth posts roundedEighth of the sum, sets event bit 1 of
    // A_E, and starts the next group from 0.
    uint32_t sum = ADCavg + ADC3ConvertedValue;
    ADCcnt = ADCcnt + 1;
    if (ADCcnt >= 8) {
        MBXput(MbxADC, static_cast<intptr_t>(trimmer::roundedEighth(sum)), 0);
        EVTset(A_E, 1);
        ADCcnt = 0;
        sum = 0;
    }
    ADCavg = sum;
    // The pending flag is cleared last, after the value has been read.
    DMA_ClearITPendingBit(DMA2_Stream0, DMA_IT_TCIF0);
}

int main() {
    demoClockInit();
    OSstart();
    // A_E is recorded right after OSstart, before anything can set its event.
    A_E = G_OStaskNow;
    demoConsoleInit();
    STM322xG_LCD_Init();
    LCD_Clear(0x0000);
    LCD_SetColors(0x0000, 0xF9C0);
    demoTickStart();
    ADC3_CH7_DMA_Config();
    // The vector slot is IRQn + 1. The handler is installed, and both mailboxes are opened, before
    // the first conversion is started and interrupts are enabled.
    G_OSisrTbl[DMA2_Stream0_IRQn + 1] = ADChandler;
    MbxADC = MBX__open("ADC", 5, 0);
    MbxTime = MBX__open("Time", 5, 0);
    // Only the first conversion starts here; the rest come from boardTickStep.
    ADC_SoftwareStartConv(ADC3);
    OSintCtrl(1);
    puts("\n\n");
    puts("\n       Velkor Demo 6\n");
    puts("\n      ST STM3220G-EVAL\n");
    puts("\n      Use the trimmer\n\n");
    static const char kBlank[] = "                    ";
    // Rows 1 and 3 carry text, and the other rows are blanked.
    for (int n = 0; n < 10; ++n) lcdLine(n, n == 1 ? "    Velkor Demo 6   " : (n == 3 ? "   Use the trimmer  " : kBlank));
    trimmer::mainLoop();
}
