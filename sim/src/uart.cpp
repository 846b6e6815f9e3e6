// Console UART model. See uart.h.
#include "sim/uart.h"

#include "sim/sim.h"

#include <cerrno>
#include <chrono>
#include <unistd.h>

namespace sim {

// Registers the text commands "type" and "output", which command() handles.
Uart::Uart(const char* name) : name_(name) {
    registerModel({name_, "type TEXT (escapes \\r \\n \\xNN) | output (text sent since the last call)", &Uart::command,
                   this});
}

// Head and tail are free-running counters; their unsigned difference is the number of queued
// bytes, even after a counter wraps.
bool Uart::rxReady() const { return rxHead_.load(std::memory_order_acquire) != rxTail_.load(std::memory_order_acquire); }

int Uart::rxPop() {
    const uint32_t tail = rxTail_.load(std::memory_order_relaxed);
    if (tail == rxHead_.load(std::memory_order_acquire)) return -1;
    // The program reads here as the ring's only consumer, so rxPop takes no lock.
    const uint8_t b = rx_[tail % kRx];
    rxTail_.store(tail + 1, std::memory_order_release);
    updateMirrors();
    return b;
}

bool Uart::txReady() const {
    return txHead_.load(std::memory_order_relaxed) - txTail_.load(std::memory_order_acquire) < kTx;
}

void Uart::txPush(uint8_t byte) {
    // Starts the writer on the first byte; exchange makes only one caller start it.
    if (!writerStarted_.exchange(true)) startModelThread(&Uart::writerThread, this);
    const uint32_t head = txHead_.load(std::memory_order_relaxed);
    if (head - txTail_.load(std::memory_order_acquire) >= kTx) return;  // written while not ready: lost, as on a UART
    tx_[head % kTx] = byte;
    txHead_.store(head + 1, std::memory_order_release);
    updateMirrors();
}

void Uart::addMirror(const Mirror& m) {
    const int i = mirrorCount_.load();
    // Holds at most two mirrors; further ones are ignored.
    if (i >= 2) return;
    mirrors_[i] = m;
    // The count rises only after the entry is filled, so updateMirrors never reads a half-written
    // mirror.
    mirrorCount_.store(i + 1);
    updateMirrors();
}

// Both sides write the mirrored bits; each writer looks again after its write
// and repeats while the state moved meanwhile, so the last writer leaves the
// bits matching the state.
void Uart::updateMirrors() {
    const int n = mirrorCount_.load();
    for (int i = 0; i < n; ++i) {
        const Mirror& m = mirrors_[i];
        auto* reg = const_cast<uint32_t*>(m.reg);
        for (;;) {
            const bool rx = rxReady();
            const bool tx = txReady();
            // One bit of each pair is set, then every other mirrored bit is cleared, leaving
            // unmirrored register bits alone.
            const uint32_t set = (rx ? m.rxReady : m.rxEmpty) | (tx ? m.txReady : m.txFull);
            const uint32_t all = m.rxReady | m.rxEmpty | m.txReady | m.txFull;
            __atomic_fetch_or(reg, set, __ATOMIC_SEQ_CST);
            __atomic_fetch_and(reg, ~(all & ~set), __ATOMIC_SEQ_CST);
            if (rx == rxReady() && tx == txReady()) break;
        }
    }
}

void Uart::rxPush(const std::string& bytes) {
    // Serializes producers so that two typed strings do not interleave in the ring.
    std::lock_guard<std::mutex> g(rxProducers_);
    for (unsigned char c : bytes) {
        const uint32_t head = rxHead_.load(std::memory_order_relaxed);
        while (head - rxTail_.load(std::memory_order_acquire) >= kRx) usleep(1000);  // wait for the program
        rx_[head % kRx] = c;
        rxHead_.store(head + 1, std::memory_order_release);
    }
    updateMirrors();
}

std::string Uart::takeOutput() {
    // Draining first lets bytes already pushed reach the capture; swapping empties it, so each
    // call returns only new text.
    drain();
    std::lock_guard<std::mutex> g(captureLock_);
    std::string s;
    s.swap(capture_);
    return s;
}

void Uart::attachTerminal() { terminal_ = true; }

// Waits at most one second for the writer to empty the ring, then returns anyway.
void Uart::drain() {
    // By the clock, not by a count of sleeps: a signal may cut a sleep short.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (txTail_.load() != txHead_.load() && std::chrono::steady_clock::now() < until) usleep(500);
}

void Uart::writerThread(void* self) {
    auto* u = static_cast<Uart*>(self);
    char chunk[4096];
    for (;;) {
        const uint32_t tail = u->txTail_.load(std::memory_order_relaxed);
        const uint32_t head = u->txHead_.load(std::memory_order_acquire);
        if (tail == head) {
            usleep(500);
            continue;
        }
        uint32_t n = 0;
        // Copies at most 4096 bytes per pass.
        while (tail + n != head && n < sizeof chunk) {
            chunk[n] = static_cast<char>(u->tx_[(tail + n) % kTx]);
            ++n;
        }
        if (u->terminal_.load()) {
            size_t off = 0;
            while (off < n) {
                const ssize_t w = write(STDOUT_FILENO, chunk + off, n - off);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) break;  // stdout gone: the capture still gets it
                off += static_cast<size_t>(w);
            }
        }
        {
            std::lock_guard<std::mutex> g(u->captureLock_);
            // Past 1 MiB the older half is dropped: at 1.2 MiB, 0.6 MiB is erased before the chunk
            // is appended.
            if (u->capture_.size() > (1u << 20)) u->capture_.erase(0, u->capture_.size() / 2);
            u->capture_.append(chunk, n);
        }
        // The tail moves only after the chunk is written and captured, so txReady and drain see
        // the bytes as queued until then.
        u->txTail_.store(tail + n, std::memory_order_release);
        u->updateMirrors();
    }
}

bool Uart::command(void* self, const std::vector<std::string>& args, std::string& reply) {
    auto* u = static_cast<Uart*>(self);
    if (args.size() >= 2 && args[0] == "type") {
        std::string text;
        // Rejoins the words with single spaces before unescaping.
        for (size_t i = 1; i < args.size(); ++i) text += (i > 1 ? " " : "") + args[i];
        u->rxPush(unescape(text));
        return true;
    }
    if (args.size() == 1 && args[0] == "output") {
        // Returned as a JSON string.
        reply = jsonString(u->takeOutput());
        return true;
    }
    reply = "usage: " + std::string(u->name_) + " type TEXT | output";
    return false;
}

} // namespace sim
