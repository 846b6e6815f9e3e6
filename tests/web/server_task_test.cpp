// The HTTP server task as the images start it: http_server_init on a running
// kernel (5 ms tick) with lwIP over a loop-back interface, the real page set
// as the page image or on a card image (WEB_TEST_FAT), and "A&E" as the main
// task that waits for EVT_WEBFS_READY. Built once per server library; one
// process per test.
#include "loop_net.h"

#include "CGI_SSI.h"
#include "HttpServer.h"

#include "Velkor.h"
#include "VelkorHost.h"

#include "lwip/api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#if WEB_TEST_FAT
#include "diskio.h"
#include "ff.h"
#endif

#ifndef WEB_PAGES_DIR
#error "WEB_PAGES_DIR names the page set's folder"
#endif

namespace {

std::string fileText(const std::string& path) {
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

std::string page(const char* name) { return fileText(std::string(WEB_PAGES_DIR) + name); }

// Waits for EVT_WEBFS_READY as the demo's main task does; false on a time-out.
bool webfsReady(int32_t ticks) {
    TaskDesc* self = G_OStaskNow;
    self->Priv.Value = 0;
    self->EvtOR = 0;
    self->EvtAND = EVT_WEBFS_READY;
    return EVTwait(ticks) == 0 && (self->EvtRcv & EVT_WEBFS_READY) != 0;
}

// The server task once it has nothing left to do: parked on its own
// semaphore, without a time-out.
bool sleepsForEver(const TaskDesc* t) { return t->Blocked == &t->Priv && t->ToutPrev == nullptr; }

#if WEB_TEST_FAT
std::vector<unsigned char> g_card = [] {
    std::string s = fileText(WEB_TEST_CARD);
    return std::vector<unsigned char>(s.begin(), s.end());
}();
std::atomic<bool> g_cardIn{true};
#endif

} // namespace

/* ---- the hooks of a minimal web application ---- */

extern "C" void CGIinit(void) {}
extern "C" void POSTinit(void) {}
extern "C" void SSIinit(void) { SSInewVar("RTOS_ID", "Velkor", nullptr); }
extern "C" char* WebPageRTOS(char* out, int) {
    *out = '\0';
    return out;
}
extern "C" void IdleTask(void) {
    for (;;) OShostWaitForInterrupt();
}
extern "C" void TIMcallBack(void) {}

/* ---- the card: a read-only RAM disk holding the card image ---- */
#if WEB_TEST_FAT
extern "C" DSTATUS disk_initialize(BYTE pdrv) { return pdrv == 0 && g_cardIn && !g_card.empty() ? 0 : STA_NOINIT | STA_NODISK; }
extern "C" DSTATUS disk_status(BYTE pdrv) { return disk_initialize(pdrv); }
extern "C" DRESULT disk_read(BYTE, BYTE* buff, DWORD sector, UINT count) {
    if (!g_cardIn) return RES_NOTRDY;
    if ((static_cast<size_t>(sector) + count) * 512 > g_card.size()) return RES_PARERR;
    memcpy(buff, g_card.data() + static_cast<size_t>(sector) * 512, count * 512u);
    return RES_OK;
}
extern "C" DRESULT disk_write(BYTE, const BYTE*, DWORD, UINT) { return RES_WRPRT; }
extern "C" DRESULT disk_ioctl(BYTE, BYTE cmd, void* buff) {
    if (cmd == GET_SECTOR_COUNT) *static_cast<DWORD*>(buff) = static_cast<DWORD>(g_card.size() / 512);
    if (cmd == GET_SECTOR_SIZE) *static_cast<WORD*>(buff) = 512;
    if (cmd == GET_BLOCK_SIZE) *static_cast<DWORD*>(buff) = 1;
    return RES_OK;
}
extern "C" DWORD get_fattime(void) { return 0x44CF6DAFu; }
#endif

namespace {

TEST(ServerTask, ReadyThenServesThePageSet) {
    testing::internal::CaptureStdout();
    ln::start();
    http_server_init();
    ASSERT_TRUE(webfsReady(2000));
    TSKsleep(10);  // the notification comes just before the listener is made
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said, "The file system is ready\n");

    TaskDesc* server = TSKgetID("HTTP server");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->Prio, 3);

    const std::string root = ln::exchange("GET / HTTP/1.1\r\nHost: board\r\n\r\n");
    EXPECT_EQ(root.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << root.substr(0, 200);
    EXPECT_NE(root.find("<title>Velkor Webserver</title>"), std::string::npos);
    EXPECT_NE(root.find("<!--#echo var=\"RTOS_ID\" -->Velkor Webserver Demo"), std::string::npos);
    EXPECT_TRUE(ln::exchange("GET /images/logo.png HTTP/1.0\r\n\r\n") == page("/images/logo.png"));
    EXPECT_EQ(ln::exchange("GET /404.html HTTP/1.0\r\n\r\n"), page("/404.html"));
    EXPECT_EQ(ln::exchange("GET /nothing.html HTTP/1.0\r\n\r\n"), page("/404.html"));
    EXPECT_EQ(ln::exchange("HEAD / HTTP/1.0\r\n\r\n"), page("/404.html"));
}

// The notification comes before the listener is made: it arrives although
// the listener cannot be made, and the task then sleeps for ever.
TEST(ServerTask, NotifiesEvenWhenPortEightyIsTaken) {
    ln::start();
    struct netconn* other = netconn_new_with_proto_and_callback(NETCONN_TCP, 0, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(netconn_bind(other, nullptr, 80), ERR_OK);
    netconn_listen_with_backlog(other, 1);
    testing::internal::CaptureStdout();
    http_server_init();
    ASSERT_TRUE(webfsReady(2000));
    TSKsleep(20);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The file system is ready\nCannot bind the connection to port 80");
    TaskDesc* server = TSKgetID("HTTP server");
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(sleepsForEver(server));
}

TEST(ServerTask, NotifiesEvenWithoutAConnectionLeft) {
    ln::start();
    // Every netconn of the pool taken: the listener cannot be made.
    std::vector<struct netconn*> taken;
    while (struct netconn* c = netconn_new_with_proto_and_callback(NETCONN_TCP, 0, nullptr)) taken.push_back(c);
    ASSERT_FALSE(taken.empty());
    testing::internal::CaptureStdout();
    http_server_init();
    ASSERT_TRUE(webfsReady(2000));
    TSKsleep(20);
#if WEB_TEST_SOCKETS
    const char* failure = "Cannot create the socket";
#else
    const char* failure = "Cannot create a netconn connection";
#endif
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("The file system is ready\n") + failure);
    EXPECT_TRUE(sleepsForEver(TSKgetID("HTTP server")));
}

#if WEB_TEST_FAT
// FAT opens a file by its 8.3 alias too: every SSI page of the card asked for
// by its alias is expanded as by its long name.
TEST(ServerTask, SsiPagesByTheirShortNames) {
    ln::start();
    http_server_init();
    ASSERT_TRUE(webfsReady(2000));
    TSKsleep(10);
    DIR dir;
    FILINFO entry;
    char longName[_MAX_LFN + 1];
    entry.lfname = longName;
    entry.lfsize = sizeof longName;
    ASSERT_EQ(f_opendir(&dir, "/"), FR_OK);
    int pages = 0;
    while (f_readdir(&dir, &entry) == FR_OK && entry.fname[0] != '\0') {
        const std::string name = longName[0] != '\0' ? longName : entry.fname;
        if (name.find(".shtm") == std::string::npos && name.find(".stm") == std::string::npos) continue;
        ++pages;
        const std::string alias = entry.fname;
        ASSERT_NE(alias, name);
        const std::string expanded = ln::exchange("GET /" + name + " HTTP/1.0\r\n\r\n");
        EXPECT_NE(expanded, page(("/" + name).c_str())) << name << " is not expanded";
        EXPECT_EQ(ln::exchange("GET /" + alias + " HTTP/1.0\r\n\r\n"), expanded) << alias;
    }
    EXPECT_EQ(pages, 6);
}

// No card at start: the two lines after each failed mount, 10 s apart, the
// main task not told; then the card, the mount, and the notification.
TEST(ServerTask, MountRetriesUntilTheCardIsThere) {
    g_cardIn = false;
    OShostSetTimeScale(20);
    testing::internal::CaptureStdout();
    ln::start();
    http_server_init();
    EXPECT_FALSE(webfsReady(3000));  // 15 s: attempts at 0 s and 10 s
    g_cardIn = true;
    ASSERT_TRUE(webfsReady(3000));   // the attempt at 20 s
    const std::string failed = "**** ERROR: Failed to mount the SD/MMC card\n            Retrying in 10 s\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              failed + failed + "\n*** OK: SD/MMC card mounted\n\nThe file system is ready\n");
    OShostSetTimeScale(1);
    TSKsleep(10);
    EXPECT_TRUE(ln::exchange("GET /images/SW0.png HTTP/1.0\r\n\r\n") == page("/images/SW0.png"));
}
#endif

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    OSstart();
    G_OSisrTbl[0] = TIMtick;
    OShostStartTicker(5000);
    OSintCtrl(1);
    return RUN_ALL_TESTS();
}
