// The network address code's fixed parts: the dotted text, the MAC address
// and the defaults with their console listing.
#include "NetAddr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A stored address and the text it should print as.
struct TextCase {
    uint32_t address;
    const char* text;
};

// Printing takes the low byte first: 0x0A01A8C0 gives C0, A8, 01, 0A, that is 192.168.1.10.
TEST(NetAddr, DottedTextHasTheLowestByteFirst) {
    const TextCase cases[] = {
        {0x0A01A8C0u, "192.168.1.10"}, {0x00FFFFFFu, "255.255.255.0"}, {0x0101A8C0u, "192.168.1.1"},
        {0x00000000u, "0.0.0.0"},      {0xFFFFFFFFu, "255.255.255.255"},
    };
    for (const TextCase& c : cases) {
        char buf[32];
        // The 'x' fill shows where writing stopped; the longest text, 15 characters plus its
        // terminator, ends just before buf[16].
        std::memset(buf, 'x', sizeof buf);
        const int n = PrtAddr(buf, c.address);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(buf[16], 'x') << "at most 16 bytes are written";
    }
}

TEST(NetAddr, EveryBoardHasTheSameLocallyAdministeredMac) {
    // Eight bytes of 0xAA, so untouched bytes 6 and 7 show that exactly six are written.
    uint8_t mac[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    GetMACaddr(mac);
    const uint8_t want[8] = {0x02, 0, 0, 0, 0, 0, 0xAA, 0xAA};
    EXPECT_EQ(std::memcmp(mac, want, sizeof want), 0);
}

TEST(NetAddr, InitSetsAndListsTheDefaults) {
    // A nonzero start value, so reading 0 afterwards shows that Init resets it.
    G_IPnetStatic = 7;
    testing::internal::CaptureStdout();
    NetAddr_Init();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n\nDefault settings:\nIP address : 192.168.1.10\nNet Mask   : 255.255.255.0\nGateway    : 192.168.1.1\n");
    EXPECT_EQ(G_IPnetStatic, 0);
    EXPECT_EQ(G_IPnetDefIP, 0x0A01A8C0u);
    EXPECT_EQ(G_IPnetDefNM, 0x00FFFFFFu);
    EXPECT_EQ(G_IPnetDefGW, 0x0101A8C0u);
}

} // namespace
