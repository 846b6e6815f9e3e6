// The micro SD card of the simulated STM3220G-EVAL, behind the card driver's
// calls of stm322xg_eval_sdio_sd.h.
//
// The card is a disk-image file of 512-byte blocks named by VELKOR_SIM_SD;
// without one there is no card. An image the model cannot use is refused,
// at start (the program ends, sim/options.h) as at "sdcard insert" (an error
// answer, and the card that was in stays in): one that cannot be opened, one
// that is not a whole number of blocks, and one that cannot be written (a
// micro SD card has no write-protect switch, so a read-only image has no
// card to stand for).
//
// Transfers move the data at once and then signal their end as the chip
// does: the DMA stream's interrupt (59) and the SDIO data-end interrupt (49),
// whose routines the program installs; SD_Wait...Operation waits for both,
// so a program that has not enabled them sees SD_DATA_TIMEOUT. A card removed
// mid-run loses its initialisation and must be initialised again (SD_Init)
// once it is back.
//
// Environment:
//   VELKOR_SIM_SD        image file
//   VELKOR_SIM_SD_LATE   1 or on: the card is inserted later ("sdcard insert")
//   VELKOR_SIM_SD_FAIL   write, read or both (read,write): transfers in that
//                        direction end with a CRC error, data untouched
// Control commands:
//   sdcard                        state as JSON
//   sdcard insert [PATH]          insert the card (another image with PATH)
//   sdcard remove                 pull it out
//   sdcard fail write|read on|off transfers in that direction fail
//   sdcard busy N                 the next N status queries report busy
#include "stm322xg_eval_sdio_sd.h"

#include "stm32f2xx.h"

#include "sim/irq.h"
#include "sim/options.h"
#include "sim/sim.h"

#include "VelkorHost.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const sim::ModelOptions kOptions{"VELKOR_SIM_SD", "VELKOR_SIM_SD_LATE", "VELKOR_SIM_SD_FAIL"};

constexpr uint64_t kWaitUs = 1000000;  // simulated time a transfer may take to signal its end

class Card {
public:
    Card() {
        image_ = sim::pathOption("VELKOR_SIM_SD", PATH_MAX, "the card image");
        const bool late = sim::switchOption("VELKOR_SIM_SD_LATE", false, "the late card");
        if (!image_.empty()) {
            std::string why;
            const int fd = openImage(image_, why);
            if (fd < 0) sim::refuseOption("VELKOR_SIM_SD", image_, why);
            if (late)
                close(fd);
            else
                take(fd, image_);
        }
        const unsigned fail = sim::setOption("VELKOR_SIM_SD_FAIL", {"read", "write"}, "the failing transfers");
        failRead_ = (fail & 1u) != 0;
        failWrite_ = (fail & 2u) != 0;
        sim::registerModel({"sdcard", "| insert [PATH] | remove | fail write|read on|off | busy N", &Card::command,
                            this});
    }

    // ---- program side (callers hold a CpuSection) ----
    bool init() {
        std::lock_guard<std::mutex> g(lock_);
        ready_ = fd_ >= 0;
        return ready_;
    }
    bool present() {
        std::lock_guard<std::mutex> g(lock_);
        return fd_ >= 0;
    }
    bool ready() {
        std::lock_guard<std::mutex> g(lock_);
        return ready_;
    }
    uint64_t capacity() {
        std::lock_guard<std::mutex> g(lock_);
        return capacity_;
    }
    bool consumeBusy() {
        int n = busy_.load();
        while (n > 0 && !busy_.compare_exchange_weak(n, n - 1)) {
        }
        return n > 0;
    }

    // Moves the blocks; false when the card is gone or the direction fails.
    bool transfer(uint8_t* buf, const uint8_t* src, uint64_t address, uint32_t bytes) {
        std::lock_guard<std::mutex> g(lock_);
        if (!ready_ || fd_ < 0) return false;
        const bool write = src != nullptr;
        if (write ? failWrite_.load() : failRead_.load()) return false;
        size_t done = 0;
        while (done < bytes) {
            const off_t at = static_cast<off_t>(address + done);
            const ssize_t n = write ? pwrite(fd_, src + done, bytes - done, at) : pread(fd_, buf + done, bytes - done, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        (write ? written_ : read_) += bytes / 512;
        return true;
    }

    // ---- model side ----
    // The image file opened for the card, or -1 and why not.
    static int openImage(const std::string& path, std::string& why) {
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct stat st;
        const bool opened = fd >= 0 && fstat(fd, &st) == 0;
        // The mode counts too: a file marked read-only is one, also for root.
        if (!opened || (st.st_mode & 0222) == 0) {
            why = !opened && errno != EACCES && errno != EROFS
                      ? std::string("cannot open the card image: ") + std::strerror(errno)
                      : "the card image is read-only (a micro SD card has no write protection): give a writable copy";
            if (fd >= 0) close(fd);
            return -1;
        }
        if (!S_ISREG(st.st_mode) || st.st_size % 512 != 0) {
            why = S_ISREG(st.st_mode) ? "the card image is " + std::to_string(st.st_size) +
                                            " bytes, not a whole number of 512-byte blocks"
                                      : std::string("the card image is not a file");
            close(fd);
            return -1;
        }
        return fd;
    }

    // Another card in place of the one that was in, if its image can be used;
    // else the card stays as it was.
    bool insert(const std::string& path, std::string& why) {
        const int fd = openImage(path, why);
        if (fd < 0) return false;
        std::lock_guard<std::mutex> g(lock_);
        take(fd, path);
        return true;
    }

    void remove() {
        std::lock_guard<std::mutex> g(lock_);
        closeLocked();
    }

    static bool command(void* self, const sim::Words& a, std::string& reply) {
        auto* c = static_cast<Card*>(self);
        if (a.empty()) {
            std::lock_guard<std::mutex> g(c->lock_);
            reply = "{\"present\":" + std::string(c->fd_ >= 0 ? "true" : "false") +
                    ",\"ready\":" + (c->ready_ ? "true" : "false") + ",\"image\":" + sim::jsonString(c->image_) +
                    ",\"blocks\":" + std::to_string(c->capacity_ / 512) + ",\"read\":" +
                    std::to_string(c->read_.load()) + ",\"written\":" + std::to_string(c->written_.load()) +
                    ",\"failRead\":" + (c->failRead_ ? "true" : "false") + ",\"failWrite\":" +
                    (c->failWrite_ ? "true" : "false") + "}";
            return true;
        }
        if (a[0] == "insert" && a.size() <= 2) {
            std::string path = a.size() == 2 ? a[1] : c->image_;
            if (path.empty()) {
                reply = "no image: give its path";
                return false;
            }
            if (c->insert(path, reply)) return true;
            reply = path + ": " + reply;
            return false;
        }
        if (a[0] == "remove" && a.size() == 1) {
            c->remove();
            return true;
        }
        if (a[0] == "fail" && a.size() == 3 && (a[1] == "write" || a[1] == "read") && (a[2] == "on" || a[2] == "off")) {
            (a[1] == "write" ? c->failWrite_ : c->failRead_) = a[2] == "on";
            return true;
        }
        long n = 0;
        if (a[0] == "busy" && a.size() == 2 && sim::parseWhole(a[1], 0, kMaxBusy, n)) {
            c->busy_ = static_cast<int>(n);
            return true;
        }
        reply = "usage: sdcard | insert [PATH] | remove | fail write|read on|off | busy N";
        return false;
    }

private:
    // Status queries a test can make busy: more than any wait of the driver.
    static constexpr long kMaxBusy = 100000000;

    void take(int fd, const std::string& path) {
        closeLocked();
        fd_ = fd;
        image_ = path;
        struct stat st;
        capacity_ = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }

    void closeLocked() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        ready_ = false;
        capacity_ = 0;
    }

    std::mutex lock_;
    std::string image_;
    int fd_ = -1;
    bool ready_ = false;
    uint64_t capacity_ = 0;
    std::atomic<bool> failWrite_{false}, failRead_{false};
    std::atomic<int> busy_{0};
    std::atomic<uint64_t> read_{0}, written_{0};
};

Card& card() {
    static Card c;
    return c;
}
// Built before main, so that the control channel lists it from the start.
Card& g_cardAtStart = card();

// What the SDIO and DMA status registers would show for the transfer under
// way; the interrupt routines take it over.
std::atomic<bool> g_stDataEnd{false}, g_stDmaEnd{false}, g_stCrcFail{false};

// Transfer state as the interrupt routines leave it.
volatile uint32_t g_dataEnd;
volatile uint32_t g_dmaEnd;
volatile SD_Error g_transferError;
bool g_armed;

SD_Error check(uint64_t address, uint16_t blockSize, uint32_t count) {
    if (!card().ready()) return card().present() ? SD_NOT_CONFIGURED : SD_CMD_RSP_TIMEOUT;
    if (blockSize != 512 || count == 0) return SD_INVALID_PARAMETER;
    if (address % 512u) return SD_ADDR_MISALIGNED;
    if (address + static_cast<uint64_t>(count) * 512u > card().capacity()) return SD_ADDR_OUT_OF_RANGE;
    return SD_OK;
}

SD_Error start(uint8_t* in, const uint8_t* out, uint64_t address, uint16_t blockSize, uint32_t count) {
    SD_Error e;
    bool moved = false;
    {
        sim::CpuSection cpu;
        e = check(address, blockSize, count);
        if (e == SD_OK) moved = card().transfer(in, out, address, count * 512u);
    }
    g_transferError = e;
    if (e != SD_OK) return e;
    g_armed = true;
    g_dataEnd = 0;
    g_dmaEnd = 0;
    g_stCrcFail = !moved;
    g_stDmaEnd = moved;
    g_stDataEnd = moved;
    // The DMA drains its FIFO before the data path reports the end.
    if (moved) sim::nvic::pulse(DMA2_Stream3_IRQn);
    sim::nvic::pulse(SDIO_IRQn);
    return SD_OK;
}

SD_Error finish() {
    if (!g_armed) return g_transferError;
    const uint64_t until = sim::nowUs() + kWaitUs;
    while (g_transferError == SD_OK && !(g_dataEnd && g_dmaEnd) && sim::nowUs() < until) OShostWaitForInterrupt();
    SD_Error e = g_transferError;
    if (e == SD_OK && !(g_dataEnd && g_dmaEnd)) e = SD_DATA_TIMEOUT;
    g_armed = false;
    g_stDataEnd = false;
    g_stDmaEnd = false;
    g_stCrcFail = false;
    return e;
}

} // namespace

extern "C" {

SD_Error SD_Init(void) {
    sim::CpuSection cpu;
    return card().init() ? SD_OK : SD_CMD_RSP_TIMEOUT;
}

uint8_t SD_Detect(void) {
    sim::CpuSection cpu;
    return card().ready() ? SD_PRESENT : SD_NOT_PRESENT;
}

SDTransferState SD_GetStatus(void) {
    sim::CpuSection cpu;
    if (!card().ready()) return SD_TRANSFER_ERROR;
    return card().consumeBusy() ? SD_TRANSFER_BUSY : SD_TRANSFER_OK;
}

SD_Error SD_GetCardInfo(SD_CardInfo* info) {
    sim::CpuSection cpu;
    if (!card().ready()) return SD_NOT_CONFIGURED;
    info->CardCapacity = card().capacity();
    info->CardBlockSize = 512;
    info->RCA = 1;
    info->CardType = info->CardCapacity > (2ull << 30) ? SDIO_HIGH_CAPACITY_SD_CARD : SDIO_STD_CAPACITY_SD_CARD_V2_0;
    return SD_OK;
}

SD_Error SD_ReadMultiBlocks(uint8_t* buffer, uint64_t address, uint16_t blockSize, uint32_t count) {
    return start(buffer, nullptr, address, blockSize, count);
}

SD_Error SD_WriteMultiBlocks(const uint8_t* buffer, uint64_t address, uint16_t blockSize, uint32_t count) {
    return start(nullptr, buffer, address, blockSize, count);
}

SD_Error SD_WaitReadOperation(void) { return finish(); }
SD_Error SD_WaitWriteOperation(void) { return finish(); }

void SD_ProcessIRQSrc(void) {
    if (g_stCrcFail.exchange(false)) g_transferError = SD_DATA_CRC_FAIL;
    if (g_stDataEnd.exchange(false)) g_dataEnd = 1;
}

void SD_ProcessDMAIRQ(void) {
    if (g_stDmaEnd.exchange(false)) g_dmaEnd = 1;
}

} // extern "C"
