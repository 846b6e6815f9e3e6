// The SD-card disk layer and the FAT time stamp over the simulated card and
// real-time clock: status and argument rules, the ioctl queries, multi-block
// transfers that complete through the two interrupt routines, write errors,
// a busy card, a card pulled out and put back (alone and under the FAT
// module), and get_fattime from a set
// clock. Each scenario runs in a process of its own with the kernel started.
#include "harness.h"
#include "ktest.h"

#include "Velkor.h"
#include "cmsis_core.h"
#include "diskio.h"
#include "ff.h"
#include "sim/sim.h"
#include "stm322xg_eval_sdio_sd.h"
#include "stm32f2xx_rtc.h"
#include "stm32f2xx_stdperiph.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kBlocks = 4096;

std::string control(const std::string& line) {
    sim::CpuSection cpu;
    return sim::control(line);
}

// A card image of kBlocks blocks, block n filled with the byte n & 0xFF.
std::string makeImage() {
    char path[] = "/tmp/velkor-sd-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    std::vector<uint8_t> block(512);
    for (uint32_t n = 0; n < kBlocks; ++n) {
        std::memset(block.data(), static_cast<int>(n & 0xFF), block.size());
        EXPECT_EQ(write(fd, block.data(), block.size()), 512);
    }
    close(fd);
    return path;
}

std::vector<uint8_t> fileBytes(const std::string& path, uint32_t sector, uint32_t count) {
    std::vector<uint8_t> b(count * 512u);
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(pread(fd, b.data(), b.size(), static_cast<off_t>(sector) * 512), static_cast<ssize_t>(b.size()));
    close(fd);
    return b;
}

void installRoutines() {
    G_OSisrTbl[SDIO_IRQn + 1] = SD_ProcessIRQSrc;
    G_OSisrTbl[DMA2_Stream3_IRQn + 1] = SD_ProcessDMAIRQ;
}

// An inserted, initialised card; the image is removed at process exit.
std::string ready() {
    static std::string image;
    image = makeImage();
    std::atexit([] { unlink(image.c_str()); });
    EXPECT_EQ(control("sdcard insert " + image), "ok");
    installRoutines();
    EXPECT_EQ(disk_initialize(0), 0);
    return image;
}

} // namespace

KT_SCENARIO(NothingWorksBeforeAnInitialisation) {
    BYTE buf[512];
    DWORD count = 0;
    EXPECT_EQ(disk_status(0), STA_NOINIT);
    EXPECT_EQ(disk_read(0, buf, 0, 1), RES_PARERR);
    EXPECT_EQ(disk_write(0, buf, 0, 1), RES_PARERR);
    EXPECT_EQ(disk_ioctl(0, GET_SECTOR_COUNT, &count), RES_NOTRDY);
    // No card: the initialisation fails and everything stays refused.
    installRoutines();
    EXPECT_EQ(disk_initialize(0), STA_NOINIT);
    EXPECT_EQ(disk_status(0), STA_NOINIT);
    EXPECT_EQ(disk_read(0, buf, 0, 1), RES_PARERR);
    EXPECT_EQ(disk_ioctl(0, CTRL_SYNC, nullptr), RES_NOTRDY);
}

KT_SCENARIO(AnInitialisedCardAnswersTheQueries) {
    ready();
    EXPECT_EQ(disk_status(0), 0);
    EXPECT_EQ(disk_status(1), STA_NOINIT);
    BYTE buf[512];
    EXPECT_EQ(disk_read(1, buf, 0, 1), RES_PARERR);
    EXPECT_EQ(disk_write(1, buf, 0, 1), RES_PARERR);
    EXPECT_EQ(disk_ioctl(1, CTRL_SYNC, nullptr), RES_NOTRDY);

    DWORD sectors = 0, block = 0;
    EXPECT_EQ(disk_ioctl(0, GET_SECTOR_COUNT, &sectors), RES_OK);
    EXPECT_EQ(sectors, kBlocks);
    // The sector size is a 16-bit value: its neighbours stay untouched.
    WORD words[3] = {0xAAAA, 0xAAAA, 0xAAAA};
    EXPECT_EQ(disk_ioctl(0, GET_SECTOR_SIZE, &words[1]), RES_OK);
    EXPECT_EQ(words[0], 0xAAAA);
    EXPECT_EQ(words[1], 512);
    EXPECT_EQ(words[2], 0xAAAA);
    EXPECT_EQ(disk_ioctl(0, GET_BLOCK_SIZE, &block), RES_OK);
    EXPECT_EQ(block, 1u);
    EXPECT_EQ(disk_ioctl(0, CTRL_SYNC, nullptr), RES_OK);
    DWORD range[2] = {0, 7};
    EXPECT_EQ(disk_ioctl(0, CTRL_ERASE_SECTOR, range), RES_ERROR);
    EXPECT_EQ(disk_ioctl(0, MMC_GET_TYPE, &block), RES_PARERR);
    // Grouping 1 (one pre-emption bit) is chip-wide once initialised.
    EXPECT_EQ(SCB->AIRCR & 0x700u, NVIC_PriorityGroup_1);
}

KT_SCENARIO(MultiBlockTransfersMoveWholeSectors) {
    const std::string image = ready();
    std::vector<uint8_t> out(3 * 512);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + 1);
    EXPECT_EQ(disk_write(0, out.data(), 7, 3), RES_OK);
    EXPECT_EQ(fileBytes(image, 7, 3), out);

    // Sectors 6 to 9: one untouched, the three written, one untouched; into
    // a buffer that is not word-aligned.
    std::vector<uint8_t> in(4 * 512 + 1);
    EXPECT_EQ(disk_read(0, in.data() + 1, 6, 4), RES_OK);
    EXPECT_EQ(std::vector<uint8_t>(in.begin() + 1, in.begin() + 513), std::vector<uint8_t>(512, 6));
    EXPECT_EQ(std::vector<uint8_t>(in.begin() + 513, in.begin() + 513 + 1536), out);
    EXPECT_EQ(fileBytes(image, 10, 1), std::vector<uint8_t>(512, 10));

    // Past the end of the card.
    EXPECT_EQ(disk_read(0, in.data(), kBlocks - 1, 2), RES_ERROR);
    EXPECT_EQ(disk_read(0, in.data(), kBlocks - 1, 1), RES_OK);
}

// Transfers end through the SDIO and DMA interrupt routines: without them
// installed a transfer never completes and fails after the driver's wait.
KT_SCENARIO(TransfersCompleteThroughTheInterruptRoutines) {
    ready();
    G_OSisrTbl[SDIO_IRQn + 1] = OSinvalidISR;
    BYTE buf[512];
    EXPECT_EQ(disk_read(0, buf, 1, 1), RES_ERROR);
    installRoutines();
    EXPECT_EQ(disk_read(0, buf, 1, 1), RES_OK);
    EXPECT_EQ(buf[0], 1);
}

KT_SCENARIO(AWriteErrorIsReportedAndWritesNothing) {
    const std::string image = ready();
    std::vector<uint8_t> out(2 * 512, 0xEE);
    EXPECT_EQ(control("sdcard fail write on"), "ok");
    EXPECT_EQ(disk_write(0, out.data(), 20, 2), RES_ERROR);
    EXPECT_EQ(fileBytes(image, 20, 1), std::vector<uint8_t>(512, 20));
    EXPECT_EQ(fileBytes(image, 21, 1), std::vector<uint8_t>(512, 21));
    BYTE buf[512];
    EXPECT_EQ(disk_read(0, buf, 20, 1), RES_OK);  // reads still work
    EXPECT_EQ(control("sdcard fail write off"), "ok");
    EXPECT_EQ(disk_write(0, out.data(), 20, 2), RES_OK);
    EXPECT_EQ(fileBytes(image, 20, 2), out);
    EXPECT_EQ(control("sdcard fail read on"), "ok");
    EXPECT_EQ(disk_read(0, buf, 20, 1), RES_ERROR);
}

KT_SCENARIO(ABusyCardIsWaitedForUntilItIsReady) {
    ready();
    EXPECT_EQ(control("sdcard busy 50"), "ok");
    BYTE buf[512];
    EXPECT_EQ(disk_read(0, buf, 3, 1), RES_OK);
    EXPECT_EQ(buf[511], 3);
    EXPECT_EQ(SD_GetStatus(), SD_TRANSFER_OK);  // the busy replies are used up
}

// A card pulled out ends its transfers with an error instead of a hang; put
// back, it works again once initialised again.
KT_SCENARIO(APulledCardFailsUntilInitialisedAgain) {
    const std::string image = ready();
    EXPECT_EQ(control("sdcard remove"), "ok");
    EXPECT_EQ(disk_status(0), STA_NOINIT | STA_NODISK);
    BYTE buf[512] = {};
    EXPECT_EQ(disk_read(0, buf, 2, 1), RES_ERROR);
    EXPECT_EQ(disk_write(0, buf, 2, 1), RES_ERROR);
    EXPECT_EQ(control("sdcard insert"), "ok");
    // A card put in is not the one initialised: it needs its own initialisation.
    EXPECT_EQ(disk_status(0), STA_NOINIT | STA_NODISK);
    EXPECT_EQ(disk_read(0, buf, 2, 1), RES_ERROR);
    EXPECT_EQ(disk_initialize(0), 0);
    EXPECT_EQ(disk_status(0), 0);
    EXPECT_EQ(disk_read(0, buf, 2, 1), RES_OK);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(fileBytes(image, 2, 1), std::vector<uint8_t>(512, 2));
}

// The FAT module over the card: once the card is pulled, no call answers
// from the sectors the volume still holds (the root directory is in its
// window): every one fails as a drive that is not ready, until the card is
// back, when the volume mounts again by itself.
KT_SCENARIO(APulledCardFailsEveryFileCallAsNotReady) {
    ready();
    static FATFS fs;
    ASSERT_EQ(f_mount(&fs, "", 0), FR_OK);
    ASSERT_EQ(f_mkfs("", 1, 0), FR_OK);
    ASSERT_EQ(f_mkdir("kept"), FR_OK);
    FILINFO info{};
    ASSERT_EQ(f_stat("kept", &info), FR_OK);
    static DIR open;
    ASSERT_EQ(f_opendir(&open, "/"), FR_OK);

    EXPECT_EQ(control("sdcard remove"), "ok");
    DIR dir;
    FIL file;
    DWORD clusters = 0;
    FATFS* vol = nullptr;
    char cwd[16];
    EXPECT_EQ(f_readdir(&open, &info), FR_NOT_READY);  // first: a mount attempt ends the old objects
    EXPECT_EQ(f_opendir(&dir, "/"), FR_NOT_READY);
    EXPECT_EQ(f_stat("kept", &info), FR_NOT_READY);
    EXPECT_EQ(f_open(&file, "kept", FA_READ), FR_NOT_READY);
    EXPECT_EQ(f_getfree("", &clusters, &vol), FR_NOT_READY);
    EXPECT_EQ(f_getcwd(cwd, sizeof cwd), FR_NOT_READY);
    EXPECT_EQ(f_mkdir("new"), FR_NOT_READY);

    EXPECT_EQ(control("sdcard insert"), "ok");
    EXPECT_EQ(f_stat("kept", &info), FR_OK);
    EXPECT_EQ(f_readdir(&open, &info), FR_INVALID_OBJECT);  // it belonged to the old mount
}

struct StampCase {
    const char* when;
    DWORD stamp;
};

KT_SCENARIO(FatTimeStampFromTheClock) {
    const StampCase cases[] = {
        {"2014-06-15 13:45:30", 0x44CF6DAFu},
        {"2014-06-15 13:45:31", 0x44CF6DAFu},  // odd seconds round down
        {"2000-01-01 00:00:00", (20u << 25) | (1u << 21) | (1u << 16)},
        {"2099-12-31 23:59:59", (119u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u},
    };
    // The RTC clock is not enabled, so the calendar stands still.
    for (const StampCase& c : cases) {
        EXPECT_EQ(control(std::string("rtc set ") + c.when), "ok");
        EXPECT_EQ(get_fattime(), c.stamp) << c.when;
    }
}

namespace {
void startClock(uint32_t hourFormat, uint32_t async, uint32_t sync) {
    RCC_APB1PeriphClockCmd(RCC_APB1Periph_PWR, ENABLE);
    PWR_BackupAccessCmd(ENABLE);
    RCC_LSICmd(ENABLE);
    EXPECT_EQ(RCC_GetFlagStatus(RCC_FLAG_LSIRDY), SET);
    RCC_RTCCLKConfig(RCC_RTCCLKSource_LSI);
    RCC_RTCCLKCmd(ENABLE);
    EXPECT_EQ(RTC_WaitForSynchro(), SUCCESS);
    const RTC_InitTypeDef init{hourFormat, async, sync};
    EXPECT_EQ(RTC_Init(&init), SUCCESS);
    EXPECT_EQ(RTC_AlarmCmd(RTC_Alarm_A, DISABLE), SUCCESS);
}

void setClock(int year, int month, int day, int weekday, int h, int m, int s) {
    const RTC_TimeTypeDef t{static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(s), RTC_H12_AM};
    const RTC_DateTypeDef d{static_cast<uint8_t>(weekday), static_cast<uint8_t>(month), static_cast<uint8_t>(day),
                            static_cast<uint8_t>(year)};
    EXPECT_EQ(RTC_SetTime(RTC_Format_BIN, &t), SUCCESS);
    EXPECT_EQ(RTC_SetDate(RTC_Format_BIN, &d), SUCCESS);
}
} // namespace

// The program sets the calendar through the library calls once the backup
// domain is writable and the RTC is clocked; values are kept as written.
KT_SCENARIO(TheProgramSetsAndReadsTheCalendar) {
    const RTC_TimeTypeDef t{13, 45, 30, RTC_H12_AM};
    EXPECT_EQ(RTC_SetTime(RTC_Format_BIN, &t), ERROR);  // no backup access yet
    startClock(RTC_HourFormat_24, 0x7F, 0xF9);
    setClock(14, 6, 15, 7, 13, 45, 30);
    const DWORD stamp = get_fattime();
    EXPECT_TRUE(stamp == 0x44CF6DAFu || stamp == 0x44CF6DB0u) << std::hex << stamp;  // 1 Hz: maybe one step on

    RTC_TimeTypeDef bcd{};
    RTC_GetTime(RTC_Format_BCD, &bcd);
    EXPECT_EQ(bcd.RTC_Hours, 0x13);
    EXPECT_EQ(bcd.RTC_Minutes, 0x45);
    RTC_DateTypeDef date{};
    RTC_GetDate(RTC_Format_BCD, &date);
    EXPECT_EQ(date.RTC_Year, 0x14);
    EXPECT_EQ(date.RTC_WeekDay, 7);

    // Day 0 of month 0 (an empty web form) stays as written.
    setClock(0, 0, 0, 1, 7, 0, 0);
    RTC_GetTime(RTC_Format_BIN, &bcd);
    RTC_GetDate(RTC_Format_BIN, &date);
    EXPECT_EQ(date.RTC_Month, 0);
    EXPECT_EQ(date.RTC_Date, 0);
    EXPECT_EQ(bcd.RTC_Hours, 7);

    // In the 12-hour format 13:00 reads as 1 PM.
    startClock(RTC_HourFormat_12, 0x7F, 0xF9);
    const RTC_TimeTypeDef pm{1, 0, 0, RTC_H12_PM};
    EXPECT_EQ(RTC_SetTime(RTC_Format_BIN, &pm), SUCCESS);
    RTC_TimeTypeDef back{};
    RTC_GetTime(RTC_Format_BIN, &back);
    EXPECT_EQ(back.RTC_Hours, 1);
    EXPECT_EQ(back.RTC_H12, RTC_H12_PM);
    const std::string shown = control("rtc");
    EXPECT_NE(shown.find("\"time\":\"13:00:0"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"format\":12"), std::string::npos) << shown;
}

// The calendar counts at the clock source divided by the prescalers, and
// only while the RTC clock is on.
KT_SCENARIO(TheCalendarRunsAtTheProgrammedRate) {
    startClock(RTC_HourFormat_24, 0, 0);  // 32000 calendar seconds per second
    setClock(16, 2, 28, 7, 23, 0, 0);
    usleep(200000);
    RTC_TimeTypeDef t{};
    RTC_DateTypeDef d{};
    RTC_GetTime(RTC_Format_BIN, &t);
    RTC_GetDate(RTC_Format_BIN, &d);
    // About 6400 s: past midnight into the leap day.
    EXPECT_EQ(d.RTC_Month, 2);
    EXPECT_EQ(d.RTC_Date, 29);
    EXPECT_EQ(d.RTC_WeekDay, 1);
    EXPECT_LE(t.RTC_Hours, 12);

    RCC_RTCCLKCmd(DISABLE);
    const DWORD stopped = get_fattime();
    usleep(50000);
    EXPECT_EQ(get_fattime(), stopped);
}
