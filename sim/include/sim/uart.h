// Console UART model: bytes in from the terminal or the control channel,
// bytes out to the terminal and to a capture buffer that the control channel
// reads. Receive and transmit state are lock-free on the program side, so
// interrupt handlers and polled drivers may call them anywhere.
//
// The receive FIFO holds 4096 bytes (far more than the one-byte holding
// register of the real parts: typed text is never lost to overrun); transmit
// goes through a 64 KB ring that a model thread drains, so the transmitter
// is "ready" whenever the ring has room.
#ifndef SIM_UART_H
#define SIM_UART_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class Uart {
public:
    // Register bits that mirror the UART's state in a chip's register block.
    struct Mirror {
        volatile uint32_t* reg = nullptr;
        uint32_t rxReady = 0;  // set while a byte can be read
        uint32_t rxEmpty = 0;  // set while none can
        uint32_t txReady = 0;  // set while a byte can be written
        uint32_t txFull = 0;   // set while none can
    };

    explicit Uart(const char* name);
    const char* name() const { return name_; }

    // ---- program side ----
    bool rxReady() const;
    int rxPop();  // the next byte, or -1
    bool txReady() const;
    void txPush(uint8_t byte);
    // Keeps bits of a register block in step with the state (up to two).
    void addMirror(const Mirror& m);

    // ---- model side ----
    void rxPush(const std::string& bytes);
    std::string takeOutput();  // everything sent since the last call
    void attachTerminal();      // also copy the output to the process's stdout
    bool terminal() const { return terminal_.load(); }
    // Waits until the transmit ring is empty, at most a second (tests, the
    // end of the program). Lock-free: it may run in a signal handler.
    void drain();

    // Control commands: "<name> type TEXT", "<name> output".
    static bool command(void* self, const std::vector<std::string>& args, std::string& reply);

private:
    static void writerThread(void* self);
    void updateMirrors();

    const char* name_;
    static constexpr uint32_t kRx = 4096;
    static constexpr uint32_t kTx = 65536;
    uint8_t rx_[kRx];
    std::atomic<uint32_t> rxHead_{0}, rxTail_{0};
    std::mutex rxProducers_;
    uint8_t tx_[kTx];
    std::atomic<uint32_t> txHead_{0}, txTail_{0};
    std::atomic<bool> writerStarted_{false};
    std::atomic<bool> terminal_{false};
    std::mutex captureLock_;
    std::string capture_;
    Mirror mirrors_[2];
    std::atomic<int> mirrorCount_{0};
};

// The UART whose output is the process's stdout and whose input is its stdin
// (chosen by the board; VELKOR_SIM_CONSOLE=<name> picks another).
void setConsoleUart(Uart* uart);

} // namespace sim

#endif
