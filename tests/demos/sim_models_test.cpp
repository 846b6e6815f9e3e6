// Models of the simulated machine: UART state and its register mirror, the
// display's text grid, the control channel's command handling, PNG output.
#include "sim/display.h"
#include "sim/sim.h"
#include "sim/uart.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

TEST(SimUart, ReceiveFlagsFollowTheFifo) {
    static sim::Uart u("TESTUART");
    volatile uint32_t reg = 0;
    u.addMirror({&reg, 0x20, 0x10, 0x80, 0x01});
    EXPECT_EQ(reg, 0x10u | 0x80u);  // empty, transmitter ready
    EXPECT_EQ(u.rxPop(), -1);
    u.rxPush("ab");
    EXPECT_EQ(reg & 0x30u, 0x20u);
    EXPECT_EQ(u.rxPop(), 'a');
    EXPECT_EQ(reg & 0x30u, 0x20u);
    EXPECT_EQ(u.rxPop(), 'b');
    EXPECT_EQ(reg & 0x30u, 0x10u);
    u.txPush('x');
    u.txPush('\n');
    EXPECT_EQ(u.takeOutput(), "x\n");
    EXPECT_EQ(sim::control("TESTUART type hi\\r"), "ok");
    EXPECT_EQ(u.rxPop(), 'h');
    EXPECT_EQ(u.rxPop(), 'i');
    EXPECT_EQ(u.rxPop(), '\r');
}

TEST(SimDisplay, TextGridAndFills) {
    static sim::Display d("testlcd", 132, 132, 6, 12);
    d.text(0, 12 * 2 + 3, " RR-A", 5, 0, 0xFFFFFF, 6, 12);
    auto l = d.lines();
    EXPECT_EQ(l[2].substr(0, 5), " RR-A");
    // A fill reaching one pixel row into the next text row leaves that row's text.
    d.text(0, 12 * 3 + 3, "X", 1, 0, 0xFFFFFF, 6, 12);
    d.fill(0, 12 * 2 + 3, 131, 12 * 2 + 15, 0xFFFFFF);
    l = d.lines();
    EXPECT_EQ(l[2], std::string(22, ' '));
    EXPECT_EQ(l[3][0], 'X');
    EXPECT_EQ(d.pixelAt(5, 12 * 2 + 4), 0xFFFFFFu);
    EXPECT_EQ(sim::control("testlcd line 3").substr(0, 5), "ok \"X");
    EXPECT_EQ(sim::control("testlcd line 99").substr(0, 3), "err");
}

TEST(SimControl, CommandsAndErrors) {
    EXPECT_EQ(sim::control("ping"), "ok");
    EXPECT_EQ(sim::control("nosuchmodel x").substr(0, 3), "err");
    EXPECT_EQ(sim::control("").substr(0, 3), "err");
    EXPECT_EQ(sim::unescape("a\\r\\n\\x41\\\\"), "a\r\nA\\");
    EXPECT_EQ(sim::jsonString("q\"\r"), "\"q\\\"\\u000d\"");
}

TEST(SimPng, WritesAValidHeader) {
    const std::string path = testing::TempDir() + "/sim_png_test.png";
    ASSERT_TRUE(sim::writePng(path, 3, 2, std::vector<uint32_t>(6, 0x123456)));
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    EXPECT_NE(bytes.find("IHDR"), std::string::npos);
    EXPECT_NE(bytes.find("IEND"), std::string::npos);
    std::remove(path.c_str());
}

// The host port calls the application's hooks; this test has no kernel run.
extern "C" void IdleTask() {}
extern "C" void TIMcallBack() {}
