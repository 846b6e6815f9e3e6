// The debugger's console on the simulated machine. See
// velkor_semihost_console.h.
//
// Input is a byte queue filled by a model thread from stdin (or by the
// control channel) with an end-of-input mark; the program side takes bytes
// under a CpuSection and, while the queue is empty, waits as WFI does, so
// the tick and the device interrupts go on meanwhile.
#include "velkor_semihost_console.h"

#include "sim/options.h"
#include "sim/sim.h"

#include "VelkorHost.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unistd.h>

extern "C" char* __real_fgets(char* s, int n, FILE* f);

namespace {

const sim::ModelOptions kOptions{"VELKOR_SIM_SEMIHOST_INPUT"};

class Console {
public:
    Console() {
        fromStdin_ = sim::choiceOption("VELKOR_SIM_SEMIHOST_INPUT", 0, {"stdin", "control"},
                                       "the debugger console's input") == 0;
        sim::registerModel({"semihost", "type TEXT | eof | output", &Console::command, this});
    }

    // ---- program side ----
    void write(const unsigned char* p, size_t n) {
        startReader();
        size_t off = 0;
        while (off < n) {
            const ssize_t w = ::write(STDOUT_FILENO, p + off, n - off);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;  // stdout gone: the capture still has it
            off += static_cast<size_t>(w);
        }
        std::lock_guard<std::mutex> g(lock_);
        if (capture_.size() > (1u << 20)) capture_.erase(0, capture_.size() / 2);
        capture_.append(reinterpret_cast<const char*>(p), n);
    }

    // The next input byte, -1 at end of input, -2 when none has come yet.
    int take() {
        startReader();
        std::lock_guard<std::mutex> g(lock_);
        if (!input_.empty()) {
            const unsigned char c = static_cast<unsigned char>(input_.front());
            input_.pop_front();
            return c;
        }
        return eof_ ? -1 : -2;
    }

    // ---- model side ----
    void push(const std::string& bytes, bool end) {
        std::lock_guard<std::mutex> g(lock_);
        input_.insert(input_.end(), bytes.begin(), bytes.end());
        if (end) eof_ = true;
    }

    static bool command(void* self, const sim::Words& a, std::string& reply) {
        auto* c = static_cast<Console*>(self);
        if (a.size() >= 2 && a[0] == "type") {
            std::string text;
            for (size_t i = 1; i < a.size(); ++i) text += (i > 1 ? " " : "") + a[i];
            c->push(sim::unescape(text), false);
            return true;
        }
        if (a.size() == 1 && a[0] == "eof") {
            c->push("", true);
            return true;
        }
        if (a.size() == 1 && a[0] == "output") {
            std::lock_guard<std::mutex> g(c->lock_);
            reply = sim::jsonString(c->capture_);
            c->capture_.clear();
            return true;
        }
        reply = "usage: semihost type TEXT | eof | output";
        return false;
    }

private:
    // The reader starts with the program's first use of the console, on a
    // model thread, so that a program that never reads leaves stdin alone.
    void startReader() {
        if (!fromStdin_ || started_) return;
        started_ = true;
        sim::startModelThread(&Console::reader, this);
    }

    static void reader(void* self) {
        auto* c = static_cast<Console*>(self);
        char buf[512];
        for (;;) {
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                c->push(std::string(buf, static_cast<size_t>(n)), false);
            } else if (n == 0 || errno != EINTR) {
                c->push("", true);
                return;
            }
        }
    }

    std::mutex lock_;
    std::deque<char> input_;
    bool eof_ = false;
    bool fromStdin_ = true;
    bool started_ = false;  // program side only
    std::string capture_;
};

Console& console() {
    static Console c;
    return c;
}
// Built before main, so that the control channel lists it from the start.
Console& g_consoleAtStart = console();

int nextByte() {
    for (;;) {
        int c;
        {
            sim::CpuSection cpu;
            c = console().take();
        }
        if (c != -2) return c;
        OShostWaitForInterrupt();
    }
}

} // namespace

extern "C" {

size_t __write(int, const unsigned char* buffer, size_t count) {
    if (buffer == nullptr) return 0;
    sim::CpuSection cpu;
    console().write(buffer, count);
    return count;
}

size_t __read(int, unsigned char* buffer, size_t count) {
    size_t n = 0;
    while (n < count) {
        const int c = nextByte();
        if (c < 0) break;
        buffer[n++] = static_cast<unsigned char>(c);
        if (c == '\n') break;
    }
    return n;
}

// fgets on stdin from the program reads the console; everything else is the
// host library's.
char* __wrap_fgets(char* s, int n, FILE* f) {
    if (f != stdin || sim::onModelThread()) return __real_fgets(s, n, f);
    if (s == nullptr || n <= 0) return nullptr;
    int i = 0;
    while (i < n - 1) {
        const int c = nextByte();
        if (c < 0) break;
        s[i++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (i == 0) return nullptr;
    s[i] = '\0';
    return s;
}

} // extern "C"
