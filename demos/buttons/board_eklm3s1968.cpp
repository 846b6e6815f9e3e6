// Button demo, push-button variant (EK-LM3S1968): four buttons on port G,
// the OLED, the console on UART0.
#include "buttons.h"

#include "demo_board.h"
#include "ek_lm3s1968.h"
#include "rit128x96x4.h"

#include <stdio.h>

// Fits the shared button demo to the EK-LM3S1968 push-button board. main sets up the clock,
// kernel, tick, console and the four port G buttons, prints the banner, creates the shared tasks
// and objects, installs JoyStick in the kernel's interrupt table, enables interrupts and parks
// itself. JoyStick turns each pending pin into one kernel call: up and down put 1 or 2 into
// MbxUpDown, left posts SemLeft, and right sets flag 0x01 on TaskRight. The select entry of kTexts
// carries "Left" and the left entry is null, so the side task only ever shows Right here.
TaskDesc* TaskLeft;
TaskDesc* TaskRight;
SemaDesc* SemLeft;

namespace buttons {

const Texts kTexts = {
    {"    Left   \r", "        Left        "},
    {"    Up    \r", "         Up         "},
    {"    Down  \r", "        Down        "},
    {"    Right \r", "        Right       "},
    {nullptr, nullptr},
};

void show(const Say& say) {
    printf("%s", say.console);
    // Every display text is 20 characters, padded with spaces, so each word fully covers the one
    // drawn before it at row 64.
    RIT128x96x4StringDraw(say.display, 0, 64, 15);
}

// Straight to the UART, as the spinner task of this board does.
void spin(char c) {
    // The carriage return after each character sends the cursor back, so the spinner stays in one
    // console column.
    UARTCharPut(UART0_BASE, static_cast<unsigned char>(c));
    UARTCharPut(UART0_BASE, '\r');
}

} // namespace buttons

void FctLeft() { buttons::selectBody(SemLeft); }
void FctRight() { buttons::sideBody(); }

namespace {

constexpr unsigned char kPins[4] = {EK_BUTTON_UP, EK_BUTTON_DOWN, EK_BUTTON_LEFT, EK_BUTTON_RIGHT};

void banner(const char* text) {
    for (const char* p = text; *p; ++p) {
        // Each line feed gets a carriage return first, and one more CR LF follows the text:
        // banner("\n\n") sends three line ends.
        if (*p == '\n') UARTCharPut(UART0_BASE, '\r');
        UARTCharPut(UART0_BASE, static_cast<unsigned char>(*p));
    }
    UARTCharPut(UART0_BASE, '\r');
    UARTCharPut(UART0_BASE, '\n');
}

} // namespace

// Port G: every falling edge of PG3 to PG6 counts, in pin order.
void JoyStick() {
    // Each pin's flag is cleared before its kernel call, and pins are tested separately, so one
    // interrupt can serve several buttons.
    const long status = GPIOPinIntStatus(EK_BUTTON_PORT, true);
    if (status & EK_BUTTON_UP) {
        GPIOPinIntClear(EK_BUTTON_PORT, EK_BUTTON_UP);
        // From a handler the put is only queued; if the three-place mailbox is full when the
        // kernel carries it out, the press is dropped.
        MBXput(MbxUpDown, 1, 0);
    }
    if (status & EK_BUTTON_DOWN) {
        GPIOPinIntClear(EK_BUTTON_PORT, EK_BUTTON_DOWN);
        MBXput(MbxUpDown, 2, 0);
    }
    if (status & EK_BUTTON_LEFT) {
        GPIOPinIntClear(EK_BUTTON_PORT, EK_BUTTON_LEFT);
        SEMpost(SemLeft);
    }
    if (status & EK_BUTTON_RIGHT) {
        GPIOPinIntClear(EK_BUTTON_PORT, EK_BUTTON_RIGHT);
        EVTset(TaskRight, 0x01);
    }
}

int main() {
    demoClockInit();
    OSstart();
    demoTickStart();
    demoConsoleInit();
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOG);
    for (unsigned char pin : kPins) GPIOPinTypeGPIOInput(EK_BUTTON_PORT, pin);
    // With the weak pull-up an idle pin reads high, which is why the falling edge is the one that
    // interrupts.
    for (unsigned char pin : kPins) GPIOPadConfigSet(EK_BUTTON_PORT, pin, GPIO_STRENGTH_2MA, GPIO_PIN_TYPE_STD_WPU);
    for (unsigned char pin : kPins) GPIOIntTypeSet(EK_BUTTON_PORT, pin, GPIO_FALLING_EDGE);
    for (unsigned char pin : kPins) GPIOPinIntEnable(EK_BUTTON_PORT, pin);
    banner("\n\n");
    banner("\n      Velkor Demo 4");
    banner("\n     TI EKK-LM3S1968 \n");
    banner("\n     Use the buttons\n\n");
    RIT128x96x4Init(1000000);
    RIT128x96x4StringDraw("    Velkor Demo     ", 0, 16, 15);
    RIT128x96x4StringDraw("  Use the buttons   ", 0, 32, 15);
    // The tasks and objects exist before the handler is installed and interrupts are enabled, so
    // no handler call finds a null pointer.
    buttons::createTasks(FctLeft, FctRight, &TaskLeft, &TaskRight, "Left", &SemLeft);
    G_OSisrTbl[32] = JoyStick;  // GPIO port G, interrupt 31
    OSintCtrl(1);
    IntEnable(INT_GPIOG);
    // The level-1 tasks only get to run once main parks here.
    for (;;) TSKsleep(-1);
}
