// Models of the simulated machine: UART state and its register mirror, the
// display's text grid, the control channel's command handling, PNG output.
#include "sim/display.h"
#include "sim/sim.h"
#include "sim/uart.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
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

// What stderr receives from now on, read back from a pipe.
class StderrPipe {
public:
    StderrPipe() {
        EXPECT_EQ(pipe(fds_), 0);
        fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        saved_ = dup(STDERR_FILENO);
        dup2(fds_[1], STDERR_FILENO);
    }
    ~StderrPipe() {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(fds_[0]);
        close(fds_[1]);
    }
    // Everything written within `ms` milliseconds.
    std::string read(int ms) {
        usleep(static_cast<useconds_t>(ms) * 1000);
        std::string s;
        char b[256];
        ssize_t n;
        while ((n = ::read(fds_[0], b, sizeof b)) > 0) s.append(b, static_cast<size_t>(n));
        return s;
    }

private:
    int fds_[2];
    int saved_;
};

// Each changed row reaches stderr once its redraw has settled: one line for a
// row written twice in a row, a bare tag for a row cleared, nothing for a
// redraw that changes no text.
TEST(SimDisplay, ChangedRowsReachStderr) {
    StderrPipe err;
    static sim::Display d("echolcd", 60, 24, 6, 12);
    const int settle = sim::Display::kSettleMs * 6;
    d.text(0, 0, "first", 5, 0, 0xFFFFFF, 6, 12);
    d.text(0, 0, "later", 5, 0, 0xFFFFFF, 6, 12);
    d.text(0, 12, "row 1  ", 7, 0, 0xFFFFFF, 6, 12);
    EXPECT_EQ(err.read(settle), "[echolcd 0] later\n[echolcd 1] row 1\n");
    d.fill(0, 12, 59, 23, 0);
    EXPECT_EQ(err.read(settle), "[echolcd 1]\n");
    d.text(0, 0, "later", 5, 0xFF, 0, 6, 12);  // other colours, same text
    d.pixel(3, 3, 0x123456);
    EXPECT_EQ(err.read(settle), "");
    d.text(0, 0, "lat", 3, 0, 0xFFFFFF, 6, 12);
    d.text(12, 0, "ER", 2, 0, 0xFFFFFF, 6, 12);
    EXPECT_EQ(err.read(settle), "[echolcd 0] laERr\n");
}

// What a program draws reaches the operator's terminal as text: no byte of
// it that a terminal acts on (ESC starting a sequence, BEL, a line end, DEL,
// a C1 control or a stray UTF-8 byte) is written raw, and unescape gives
// the bytes back.
TEST(SimDisplay, RowsReachStderrAsText) {
    const struct {
        std::string drawn, printed;
    } cases[] = {
        {"Hello <World>~", "Hello <World>~"},
        {"A\x1b[2J\x07" "B\nC", "A\\x1B[2J\\x07B\\x0AC"},
        {"\r\t\b", "\\x0D\\x09\\x08"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7F"},
        {"csi\x9b" "1m \xc2\x9b" "1m", "csi\\x9B1m \\xC2\\x9B1m"},
        {"\xff", "\\xFF"},
        {"back\\slash \\x41", "back\\\\slash \\\\x41"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sim::printable(c.drawn), c.printed);
        EXPECT_EQ(sim::unescape(sim::printable(c.drawn)), c.drawn) << c.printed;
    }

    StderrPipe err;
    static sim::Display d("rawlcd", 60, 24, 6, 12);
    const std::string row0 = "\x1b]0;\x07\n";
    d.text(0, 0, row0.data(), row0.size(), 0, 0xFFFFFF, 6, 12);
    d.text(0, 12, "\\ok", 3, 0, 0xFFFFFF, 6, 12);
    EXPECT_EQ(err.read(sim::Display::kSettleMs * 6), "[rawlcd 0] \\x1B]0;\\x07\\x0A\n[rawlcd 1] \\\\ok\n");
}

TEST(SimControl, CommandsAndErrors) {
    EXPECT_EQ(sim::control("ping"), "ok");
    EXPECT_EQ(sim::control("nosuchmodel x").substr(0, 3), "err");
    EXPECT_EQ(sim::control("").substr(0, 3), "err");
    EXPECT_EQ(sim::unescape("a\\r\\n\\x41\\\\"), "a\r\nA\\");
    EXPECT_EQ(sim::jsonString("q\"\r"), "\"q\\\"\\u000d\"");
}

// Snapshots are read back by libpng's decoder: every pixel with its three
// channels in place (a distinct value per channel and pixel shows a swapped
// or shifted channel), and compressed well below the raw size on a screen-
// like picture.
TEST(SimPng, DecodesToTheSamePixelsAndIsCompressed) {
    const int w = 320, h = 240;
    std::vector<uint32_t> px(static_cast<size_t>(w * h), 0xF7DEF7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 40; ++x) px[static_cast<size_t>(y * w + x)] = static_cast<uint32_t>(x << 16 | y << 8 | (x ^ y));
    const std::string path = testing::TempDir() + "/sim_png_test.png";
    ASSERT_TRUE(sim::writePng(path, w, h, px));

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
    EXPECT_EQ(image.width, static_cast<png_uint_32>(w));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(h));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0) << image.message;
    for (size_t i = 0; i < px.size(); ++i) {
        const uint32_t got = static_cast<uint32_t>(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
        ASSERT_EQ(got, px[i]) << "pixel " << i % w << "," << i / w;
    }
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    EXPECT_LT(static_cast<size_t>(f.tellg()), px.size() * 3 / 4);
    std::remove(path.c_str());
}

TEST(SimPng, RefusesWhatItCannotWrite) {
    EXPECT_FALSE(sim::writePng(testing::TempDir() + "/no/such/dir/x.png", 2, 2, std::vector<uint32_t>(4)));
    EXPECT_FALSE(sim::writePng(testing::TempDir() + "/short.png", 2, 2, std::vector<uint32_t>(3)));
    EXPECT_FALSE(sim::writePng(testing::TempDir() + "/empty.png", 0, 2, {}));
}

// The host port calls the application's hooks; this test has no kernel run.
extern "C" void IdleTask() {}
extern "C" void TIMcallBack() {}
