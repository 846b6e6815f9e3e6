// Button demo, joystick variant (STM3220G-EVAL): the five-way joystick
// behind the IO expander, the colour LCD, the console on USART3.
#include "buttons.h"

#include "demo_board.h"
#include "stm322xg_eval.h"
#include "stm322xg_eval_ioe.h"
#include "stm322xg_eval_lcd.h"

#include <stdio.h>

TaskDesc* TaskCenter;
TaskDesc* TaskLeftRight;
SemaDesc* SemCenter;

namespace buttons {

const Texts kTexts = {
    {"    Center\r", "      Center        "},
    {"    Up    \r", "        Up          "},
    {"    Down  \r", "       Down         "},
    {"    Right \r", "       Right        "},
    {"    Left  \r", "       Left         "},
};

void show(const Say& say) {
    printf("%s", say.console);
    LCD_DisplayStringLine(LINE(7), reinterpret_cast<uint8_t*>(const_cast<char*>(say.display)));
}

// Goes through printf, so the character and carriage return reach USART3 by the board's __write
// hook.
void spin(char c) { printf("%c\r", c); }

} // namespace buttons

void FctCenter() { buttons::selectBody(SemCenter); }
void FctLeftRight() { buttons::sideBody(); }

namespace {

void lcdLine(int n, const char* text) { LCD_DisplayStringLine(LINE(n), reinterpret_cast<uint8_t*>(const_cast<char*>(text))); }

} // namespace

// EXTI line 2: the IO expander's interrupt output.
void JoyStickHandler() {
    if (EXTI_GetITStatus(EXTI_Line2) != RESET) {
        if (IOE_GetGITStatus(IOE_2_ADDR, IOE_GIT_GPIO) != RESET) {
            // JOY_NONE causes no kernel call, so only a reported direction or select reaches a
            // task.
            switch (IOE_JoyStickGetState()) {
            case JOY_SEL: SEMpost(SemCenter); break;
            case JOY_DOWN: MBXput(MbxUpDown, 2, 0); break;
            case JOY_LEFT: EVTset(TaskLeftRight, 0x10); break;
            case JOY_RIGHT: EVTset(TaskLeftRight, 0x01); break;
            case JOY_UP: MBXput(MbxUpDown, 1, 0); break;
            case JOY_NONE: break;
            }
        }
        // The joystick's flags in the expander are cleared before the EXTI pending bit, so the
        // line's own bit is dropped last.
        IOE_ClearGITPending(IOE_2_ADDR, IOE_GIT_GPIO);
        IOE_ClearIOITPending(IOE_2_ADDR, JOY_IO_PINS);
    }
    IOE_ClearGITPending(IOE_1_ADDR, 0xFF);
    IOE_ClearGITPending(IOE_2_ADDR, 0xFF);
    EXTI_ClearITPendingBit(EXTI_Line2);
}

int main() {
    demoClockInit();
    OSstart();
    demoConsoleInit();
    STM322xG_LCD_Init();
    LCD_Clear(0x0000);
    LCD_SetColors(0x0000, 0xF9C0);
    demoTickStart();
    buttons::createTasks(FctCenter, FctLeftRight, &TaskCenter, &TaskLeftRight, "Center", &SemCenter);
    puts("\n\n");
    puts("\n      Velkor Demo 4");
    puts("\n     ST STM3220G-EVAL\n");
    puts("\n     Use the joystick\n\n");
    static const char kBlank[] = "                    ";
    for (int n = 0; n < 10; ++n) lcdLine(n, n == 1 ? "   Velkor Demo 4    " : (n == 3 ? "  Use the joystick  " : kBlank));
    if (IOE_Config() != IOE_OK) {
        lcdLine(4, "IO Expander FAILED ");
        lcdLine(5, " Please Reset the  ");
        lcdLine(6, "   board and start ");
        lcdLine(7, "    again          ");
        for (;;) __WFI();  // the level-1 tasks never run
    }
    IOE_ITConfig(IOE_ITSRC_JOYSTICK);
    // The kernel's table is indexed by interrupt number plus one.
    G_OSisrTbl[EXTI2_IRQn + 1] = JoyStickHandler;
    OSintCtrl(1);
    for (;;) TSKsleep(-1);
}
