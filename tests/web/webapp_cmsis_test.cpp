// The board's web application in its CMSIS-RTOS flavour (as in the image
// with OS_DEMO 111), over the recording board of board_fakes.h: the LED
// blinker is steered through G_TaskLed3off and the task table is not
// available. The kernel starts through osKernelStart as the images do; the
// tests run in the most urgent thread.
#include "board_fakes.h"

#include "CGI_SSI.h"
#include "WebApp_STM3220G.h"

#include "Velkor.h"
#include "cmsis_os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string.h>
#include <string>
#include <vector>

int G_TaskLed3off;

extern "C" void IdleTask(void) {
    for (;;) TIMtick();
}
extern "C" void TIMcallBack(void) {}

namespace {

const char* get(const std::string& uri) {
    static std::string path;
    path = uri;
    return CGIprocess(&path[0]);
}

class WebAppCmsis : public testing::Test {
protected:
    void SetUp() override {
        bf::resetBoard();
        WebServerInit();
    }
};

TEST_F(WebAppCmsis, RegistersTheSameHandlersAndVariables) {
    EXPECT_EQ(g_nCGIspec, 1);
    EXPECT_EQ(g_nPOSTspec, 2);
    EXPECT_EQ(g_nSSIupd, 2);
    EXPECT_STREQ(SSIgetVar("OS_DEMO"), "111");
    int used = 0;
    for (const SSIvar& v : g_MyVars) used += v.Name[0] != '\0';
    EXPECT_EQ(used, 40);
}

TEST_F(WebAppCmsis, LedFormWritesTheBlinkerFlag) {
    struct Case {
        const char* uri;
        bool led[4];
        int flag;
    };
    const Case cases[] = {
        {"/leds.cgi", {false, false, false, false}, 1},
        {"/leds.cgi?led=4", {false, false, false, true}, 0},
        {"/leds.cgi?led=3&led=1", {true, false, true, false}, 1},
        {"/leds.cgi?led=2&led=4&led=4", {false, true, false, true}, 0},
    };
    for (const Case& c : cases) {
        G_TaskLed3off = c.flag == 0 ? 1 : 0;  // the opposite, so that a write shows
        EXPECT_STREQ(get(c.uri), "/LED.shtml");
        EXPECT_EQ(G_TaskLed3off, c.flag) << c.uri;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(bf::board().led[i], c.led[i]) << c.uri << " LED " << i;
    }
}

TEST_F(WebAppCmsis, TaskTableIsNotAvailable) {
    const std::string rule = "<br>" + std::string(68, '-') + "<br>";
    const std::string expect = rule + "RTOS task info is not available with CMSIS RTOS API" + rule;
    std::vector<char> out(512, '#');
    char* end = WebPageRTOS(out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(std::string(out.data(), static_cast<size_t>(end - out.data())), expect);
    EXPECT_EQ(*end, '\0');
    // Cut at its room like every function variable.
    end = WebPageRTOS(out.data(), 20);
    EXPECT_EQ(std::string(out.data(), static_cast<size_t>(end - out.data())), expect.substr(0, 19));
}

void TestMain(void const*) {
    G_OSisrTbl[0] = TIMtick;
    OSintCtrl(1);
    std::exit(RUN_ALL_TESTS());
}

osThreadDef(TestMain, osPriorityRealtime, 1, 2048);

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    osKernelStart(osThread(TestMain), nullptr);
}
