// STM3220G-EVAL board models: the console on USART3, four LEDs, the 320x240
// LCD, the two IO expanders with the joystick, and the trimmer on ADC3
// channel 7 (PF9).
//
// Control commands:
//   joystick up|down|left|right|select|none   move (and hold) the joystick
//   joystick click DIR                        move, then back to none 50 ms later
//   ioe fail on|off                           expanders stop (or start) answering;
//                                             VELKOR_SIM_IOE_FAIL=1 sets it from the start
//   trimmer N                                 the trimmer's 12-bit reading, 0 to 4095
//   lcd text | line N | snapshot PATH         what the LCD shows
//   leds                                      LED states
#include "stm322xg_eval.h"
#include "stm322xg_eval_ioe.h"
#include "stm322xg_eval_lcd.h"

#include "stm32_sim.h"

#include "sim/display.h"
#include "sim/leds.h"
#include "sim/options.h"
#include "sim/sim.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

sFONT Font16x24 = {nullptr, 16, 24};

namespace {

const sim::ModelOptions kOptions{"VELKOR_SIM_IOE_FAIL"};

uint32_t rgb565(uint16_t c) {
    const uint32_t r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
    return ((r * 255 / 31) << 16) | ((g * 255 / 63) << 8) | (b * 255 / 31);
}

struct Board {
    sim::Display lcd{"lcd", 320, 240, 16, 24};
    sim::Leds leds{"leds", {"LED1", "LED2", "LED3", "LED4"}};
    uint16_t text = LCD_COLOR_BLACK, back = LCD_COLOR_WHITE;

    std::atomic<int> joystick{JOY_NONE};
    std::atomic<bool> ioeFail{false};
    std::atomic<bool> joyItEnabled{false};
    std::atomic<uint32_t> git[2]{{0}, {0}};     // global interrupt status of IOE_1, IOE_2
    std::atomic<uint32_t> ioIt{0};              // GPIO interrupt status of IOE_2
    std::atomic<int> trimmer{0};

    Board() {
        sim::setConsoleUart(stm32sim::uart(USART3));
        ioeFail = sim::switchOption("VELKOR_SIM_IOE_FAIL", false, "the IO expanders' failure");
        sim::registerModel({"joystick", "up|down|left|right|select|none | click DIR", &Board::joystickCmd, this});
        sim::registerModel({"ioe", "fail on|off", &Board::ioeCmd, this});
        sim::registerModel({"trimmer", "N (12-bit reading, 0-4095)", &Board::trimmerCmd, this});
        stm32sim::setAnalogSource(2, 7, [](void* self) { return static_cast<Board*>(self)->trimmer.load(); }, this);
    }

    static int deviceIndex(uint8_t addr) { return addr == IOE_1_ADDR ? 0 : (addr == IOE_2_ADDR ? 1 : -1); }

    // The expanders' interrupt output is active low and open drain, shared
    // by both; it stays low while any enabled status is pending.
    void updateIntLine() {
        const bool low = (git[0].load() | git[1].load()) != 0;
        stm32sim::extiInput(2, !low);
    }

    void move(int state) {
        const int old = joystick.exchange(state);
        if (old == state || !joyItEnabled.load() || ioeFail.load()) return;
        static const uint32_t pinOf[] = {0, 0x80, 0x40, 0x20, 0x10, 0x08};  // none, sel, down, left, right, up
        ioIt.fetch_or((pinOf[old] | pinOf[state]) & JOY_IO_PINS);
        git[1].fetch_or(IOE_GIT_GPIO);
        updateIntLine();
    }

    static bool joystickCmd(void* self, const sim::Words& a, std::string& reply) {
        auto* b = static_cast<Board*>(self);
        static const char* names[] = {"none", "select", "down", "left", "right", "up"};
        const bool click = a.size() == 2 && a[0] == "click";
        if (a.size() == 1 || click) {
            const std::string& dir = a[click ? 1 : 0];
            for (int i = 0; i < 6; ++i) {
                if (dir != names[i]) continue;
                b->move(i);
                if (click) {
                    sim::sleepSimUs(50000);
                    b->move(JOY_NONE);
                }
                return true;
            }
        }
        reply = "usage: joystick up|down|left|right|select|none | click DIR";
        return false;
    }

    static bool ioeCmd(void* self, const sim::Words& a, std::string& reply) {
        if (a.size() == 2 && a[0] == "fail" && (a[1] == "on" || a[1] == "off")) {
            static_cast<Board*>(self)->ioeFail = a[1] == "on";
            return true;
        }
        reply = "usage: ioe fail on|off";
        return false;
    }

    static bool trimmerCmd(void* self, const sim::Words& a, std::string& reply) {
        long v = 0;
        if (a.size() == 1 && sim::parseWhole(a[0], 0, 4095, v)) {
            static_cast<Board*>(self)->trimmer = static_cast<int>(v);
            return true;
        }
        reply = "usage: trimmer N (0-4095)";
        return false;
    }
};

Board& board() {
    static Board b;
    return b;
}
Board& g_boardAtStart = board();

} // namespace

extern "C" {

void STM_EVAL_LEDInit(Led_TypeDef led) { board().leds.set(led, false); }
void STM_EVAL_LEDOn(Led_TypeDef led) { board().leds.set(led, true); }
void STM_EVAL_LEDOff(Led_TypeDef led) { board().leds.set(led, false); }
void STM_EVAL_LEDToggle(Led_TypeDef led) { board().leds.toggle(led); }

void STM322xG_LCD_Init(void) {}
void LCD_Clear(uint16_t color) { board().lcd.clear(rgb565(color)); }
void LCD_SetColors(uint16_t text, uint16_t back) {
    board().text = text;
    board().back = back;
}
void LCD_GetColors(uint16_t* text, uint16_t* back) {
    *text = board().text;
    *back = board().back;
}
void LCD_SetTextColor(uint16_t color) { board().text = color; }
void LCD_SetBackColor(uint16_t color) { board().back = color; }
sFONT* LCD_GetFont(void) { return &Font16x24; }

void LCD_DisplayStringLine(uint16_t line, uint8_t* text) {
    const char* s = reinterpret_cast<const char*>(text);
    const size_t n = strnlen(s, 20);
    board().lcd.text(0, line, s, n, rgb565(board().text), rgb565(board().back), 16, 24);
}

// Screen x is 319 - column (see the header).
void LCD_DrawLine(uint16_t row, uint16_t column, uint16_t length, uint8_t direction) {
    if (length == 0) return;
    const int x = 319 - column;
    if (direction == LCD_DIR_HORIZONTAL)
        board().lcd.fill(x, row, x + length - 1, row, rgb565(board().text));
    else
        board().lcd.fill(x, row, x, row + length - 1, rgb565(board().text));
}

uint8_t IOE_Config(void) {
    if (board().ioeFail.load()) return IOE_FAILURE;
    board().git[0] = 0;
    board().git[1] = 0;
    board().ioIt = 0;
    return IOE_OK;
}

// As the kit does: the expander's joystick interrupts, then PI2 on EXTI
// line 2 (falling edge) and its interrupt in the NVIC.
uint8_t IOE_ITConfig(uint32_t sources) {
    if (board().ioeFail.load()) return IOE_FAILURE;
    if (sources & IOE_ITSRC_JOYSTICK) board().joyItEnabled = true;
    RCC_APB2PeriphClockCmd(RCC_APB2Periph_SYSCFG, ENABLE);
    SYSCFG_EXTILineConfig(EXTI_PortSourceGPIOI, EXTI_PinSource2);
    EXTI_InitTypeDef exti{EXTI_Line2, EXTI_Mode_Interrupt, EXTI_Trigger_Falling, ENABLE};
    EXTI_Init(&exti);
    NVIC_InitTypeDef nvic{EXTI2_IRQn, 0, 0, ENABLE};
    NVIC_Init(&nvic);
    board().updateIntLine();
    return IOE_OK;
}

FlagStatus IOE_GetGITStatus(uint8_t deviceAddr, uint8_t globalIt) {
    const int d = Board::deviceIndex(deviceAddr);
    if (d < 0 || board().ioeFail.load()) return RESET;
    return (board().git[d].load() & globalIt) != 0 ? SET : RESET;
}

uint8_t IOE_ClearGITPending(uint8_t deviceAddr, uint8_t globalIt) {
    const int d = Board::deviceIndex(deviceAddr);
    if (d < 0 || board().ioeFail.load()) return IOE_FAILURE;
    board().git[d].fetch_and(~static_cast<uint32_t>(globalIt));
    board().updateIntLine();
    return IOE_OK;
}

uint8_t IOE_ClearIOITPending(uint8_t deviceAddr, uint8_t ioIt) {
    if (Board::deviceIndex(deviceAddr) != 1 || board().ioeFail.load()) return IOE_FAILURE;
    board().ioIt.fetch_and(~static_cast<uint32_t>(ioIt));
    return IOE_OK;
}

JOYState_TypeDef IOE_JoyStickGetState(void) {
    if (board().ioeFail.load()) return JOY_NONE;
    return static_cast<JOYState_TypeDef>(board().joystick.load());
}

} // extern "C"

// Referenced by the link (-u) so that the board models exist in every image.
extern "C" const char velkor_sim_board_stm3220g[] = "stm3220g";
