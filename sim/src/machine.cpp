// The simulated machine's core: boot, simulated time, the model registry,
// the control channel (a UNIX stream socket, one text line per request and
// per answer), the console terminal and the pollers.
#include "sim/sim.h"
#include "sim/options.h"
#include "sim/uart.h"

#include "VelkorHost.h"

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace sim {
namespace {

std::atomic<bool> g_booted{false};
std::atomic<uint32_t> g_scale{1};
std::atomic<uint32_t> g_coreClock{0};
// Set at static initialisation and again in boot, so nowUs called before boot counts from process
// start.
std::chrono::steady_clock::time_point g_t0 = std::chrono::steady_clock::now();

// Set only in threadEntry. The main thread and the task threads keep false.
thread_local bool t_model = false;

// The registry and its lock are function statics, so models that register from their own static
// constructors find them built whatever the order of initialisation.
std::mutex& registryLock() {
    static std::mutex m;
    return m;
}
std::vector<Model>& registry() {
    static std::vector<Model> r;
    return r;
}

struct Poller {
    PollFn fn;
    void* self;
};
// std::mutex has a constexpr constructor, so this lock is usable from other static constructors
// too.
std::mutex g_pollLock;
// Models register pollers from their static constructors, in any order.
std::vector<Poller>& pollers() {
    static std::vector<Poller> p;
    return p;
}

// Kept by the first setConsoleUart call unless boot picks a UART by option.
Uart* g_console = nullptr;

termios g_savedTerm;
bool g_termSaved = false;

void restoreTerminal() {
    if (g_termSaved) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerm);
}

// Raw bytes both ways, as a serial line: no echo, no line editing, CR stays
// CR and LF is not expanded; Ctrl-C still ends the program.
void rawTerminal() {
    // Only a terminal on stdin is switched; its settings are saved so restoreTerminal can put them
    // back.
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_savedTerm) != 0) return;
    g_termSaved = true;
    termios t = g_savedTerm;
    cfmakeraw(&t);
    // cfmakeraw clears ISIG; setting it again keeps Ctrl-C working.
    t.c_lflag |= ISIG;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

// Run by the host port as the process ends (a halt, a checker stop, exit(),
// quit), possibly in a handler that interrupted the program: lock-free and
// bounded (the drain waits at most a second).
void drainConsole() {
    if (g_console) g_console->drain();
    restoreTerminal();
}

// exit() ends the process here, before the destructors of the models: their
// threads (UART writers, the poller, the control channel, the network, the
// display echoes) are still running and would use them after they are freed.
void endOnExit(int status, void*) { OShostExit(status); }

// Forwards each chunk read from stdin to the console's receive FIFO. EINTR is retried; end of
// input or an error ends only this thread.
void stdinThread(void*) {
    char buf[256];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            if (g_console) g_console->rxPush(std::string(buf, static_cast<size_t>(n)));
        } else if (n == 0 || errno != EINTR) {
            return;  // end of input: the program keeps running
        }
    }
}

// Copies the list under the lock and runs it outside, so a poller may call addPoller without
// deadlock. The 1 ms sleep comes after each round, so a round's period is 1 ms plus the time the
// pollers take.
void pollThread(void*) {
    for (;;) {
        std::vector<Poller> list;
        {
            std::lock_guard<std::mutex> g(g_pollLock);
            list = pollers();
        }
        for (const Poller& p : list) p.fn(p.self);
        usleep(1000);
    }
}

// MSG_NOSIGNAL, like the ignored SIGPIPE, turns a closed peer into a false return instead of a
// signal.
bool sendAll(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        const ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        off += static_cast<size_t>(n);
    }
    return true;
}

// The descriptor travels packed in the pointer argument. Bytes accumulate until a newline, and
// each line gets exactly one answer line; a CR before the LF is dropped. A partial line is
// discarded when the peer closes.
void clientThread(void* arg) {
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    std::string pending;
    char buf[512];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!sendAll(fd, control(line) + "\n")) {
                close(fd);
                return;
            }
        }
    }
    close(fd);
}

// Serves each client on its own model thread. Any accept failure other than EINTR ends listening.
void listenThread(void* arg) {
    const int srv = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    for (;;) {
        const int fd = accept(srv, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        startModelThread(clientThread, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    }
}

// The socket's directory and length were checked with the option; what is
// left (a directory without write access, a name taken by a file) ends the
// program as a bad option would.
void startControl(const std::string& path) {
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // Copies the path with its NUL; pathOption limited it to sizeof sun_path minus one.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Removes a socket file left by an earlier run, which would make bind fail.
    unlink(path.c_str());
    const int srv = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (srv < 0 || bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(srv, 8) != 0)
        refuseOption("VELKOR_SIM_CONTROL", path, std::string("cannot open the control socket: ") + std::strerror(errno));
    startModelThread(listenThread, reinterpret_cast<void*>(static_cast<intptr_t>(srv)));
}

// Splits on blanks and tabs. The line joystick "a b" x gives the words joystick, a b and x. Inside
// quotes a backslash is kept together with the next character, so \" stays in the word for
// unescape to read. An unclosed quote takes the rest of the line, and "" gives an empty word.
Words split(const std::string& line) {
    Words w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string word;
        if (line[i] == '"') {  // a quoted word keeps its blanks; \" inside
            ++i;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size()) word += line[i++];
                word += line[i++];
            }
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
        }
        w.push_back(word);
    }
    return w;
}

// The built-in commands come first, then each model's name with its help line.
std::string builtinHelp() {
    std::string s = "{\"help\":\"this list\",\"models\":\"names of the board's models\","
                    "\"time\":\"simulated microseconds since boot\",\"quit\":\"end the program (status 0)\"";
    std::lock_guard<std::mutex> g(registryLock());
    for (const Model& m : registry()) s += "," + jsonString(m.name) + ":" + jsonString(m.help);
    return s + "}";
}

const ModelOptions kMachineOptions{"VELKOR_SIM_CONTROL", "VELKOR_SIM_TIMESCALE", "VELKOR_SIM_TICKS",
                                    "VELKOR_SIM_CONSOLE"};

} // namespace

// A second call returns at once. The time scale and start tick reach the port before the ticker
// makes this thread the processor. The console is chosen among the registered models whose command
// is Uart::command. Model threads start only after that.
void boot() {
    if (g_booted.exchange(true)) return;
    g_t0 = std::chrono::steady_clock::now();
    on_exit(endOnExit, nullptr);
    OShostAtExit(drainConsole);
    std::signal(SIGPIPE, SIG_IGN);
    checkEnvironment();
    g_scale = static_cast<uint32_t>(
        wholeOption("VELKOR_SIM_TIMESCALE", 1, 1, kMaxTimeScale, "simulated seconds per real second"));
    OShostSetTimeScale(g_scale.load());
    OShostSetTickCount(
        static_cast<int32_t>(wholeOption("VELKOR_SIM_TICKS", 0, 0, INT32_MAX, "the kernel's tick count at start")));
    // Makes this thread, the program's main thread, the processor before any
    // model thread touches the port (period 0 starts no ticker).
    OShostStartTicker(0);
    {
        std::lock_guard<std::mutex> g(registryLock());
        std::vector<std::string> names;
        std::vector<Uart*> uarts;
        for (const Model& m : registry())
            if (m.command == &Uart::command) {
                names.push_back(m.name);
                uarts.push_back(static_cast<Uart*>(m.self));
            }
        const size_t pick = choiceOption("VELKOR_SIM_CONSOLE", names.size(), names, "the UART on the terminal");
        // A pick outside the list keeps whatever setConsoleUart chose.
        if (pick < uarts.size()) g_console = uarts[pick];
    }
    if (g_console) {
        g_console->attachTerminal();
        rawTerminal();
        startModelThread(stdinThread, nullptr);
    }
    const std::string control = pathOption("VELKOR_SIM_CONTROL", sizeof(sockaddr_un::sun_path) - 1, "the control socket");
    // An empty path means no control channel.
    if (!control.empty()) startControl(control);
    startModelThread(pollThread, nullptr);
}

bool booted() { return g_booted.load(); }

// 2.5 ms of real time at scale 10 gives 25000 us.
uint64_t nowUs() {
    const auto d = std::chrono::steady_clock::now() - g_t0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) * g_scale.load();
}

uint32_t timeScale() { return g_scale.load(); }

// Divides by the scale: 1000 simulated us at scale 100 sleeps 10 real us, and spans shorter than
// the scale round down to no sleep.
void sleepSimUs(uint64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us / g_scale.load())); }

void setCoreClock(uint32_t hz) { g_coreClock = hz; }
uint32_t coreClock() { return g_coreClock.load(); }

// Compares names with strcmp. Only the pointer is stored, so the name's text must outlive the
// registry entry.
void registerModel(const Model& model) {
    std::lock_guard<std::mutex> g(registryLock());
    for (const Model& m : registry())
        if (std::strcmp(m.name, model.name) == 0) return;
    registry().push_back(model);
}

// Only the first call counts.
void setConsoleUart(Uart* uart) {
    if (g_console == nullptr) g_console = uart;
}

// The built-ins are checked first, so a model named help, ping, time, quit or models cannot be
// reached. The model's command runs after the registry lock is released, so it may register models
// or call control itself.
std::string control(const std::string& line) {
    const Words w = split(line);
    if (w.empty()) return "err empty command";
    if (w[0] == "help") return "ok " + builtinHelp();
    if (w[0] == "ping") return "ok";
    if (w[0] == "time") return "ok " + std::to_string(nowUs());
    if (w[0] == "quit") OShostExit(0);
    if (w[0] == "models") {
        std::string s = "[";
        std::lock_guard<std::mutex> g(registryLock());
        for (const Model& m : registry()) s += (s.size() > 1 ? "," : "") + jsonString(m.name);
        return "ok " + s + "]";
    }
    Model found{nullptr, nullptr, nullptr, nullptr};
    {
        std::lock_guard<std::mutex> g(registryLock());
        for (const Model& m : registry())
            if (w[0] == m.name) found = m;
    }
    if (found.command == nullptr) return "err unknown model " + w[0];
    std::string reply;
    const bool ok = found.command(found.self, Words(w.begin() + 1, w.end()), reply);
    // A failure without a message is answered as "err bad command".
    if (!ok) return "err " + (reply.empty() ? std::string("bad command") : reply);
    return reply.empty() ? "ok" : "ok " + reply;
}

void addPoller(PollFn fn, void* self) {
    std::lock_guard<std::mutex> g(g_pollLock);
    pollers().push_back({fn, self});
}

namespace {
struct ThreadStart {
    void (*fn)(void*);
    void* arg;
};
// Copies the start record and frees it, which ends the heap hand-off from startModelThread.
void* threadEntry(void* p) {
    ThreadStart s = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    t_model = true;
    // Model threads never take simulated interrupts: the port's kick signal
    // is for the processor thread only.
    sigset_t set;
    sigemptyset(&set);
    // Blocks SIGUSR1 on this thread, so the port's signal for the processor thread is never
    // delivered here.
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    s.fn(s.arg);
    return nullptr;
}
} // namespace

void startModelThread(void (*fn)(void*), void* arg) {
    pthread_t t;
    auto* s = new ThreadStart{fn, arg};
    // A thread that cannot start aborts the program, so callers never see a failure.
    if (pthread_create(&t, nullptr, threadEntry, s) != 0) {
        delete s;
        std::fprintf(stderr, "sim: cannot start a model thread\n");
        std::abort();
    }
    pthread_detach(t);
}

bool onModelThread() { return t_model; }

// Whether to enter is fixed at construction, so each destructor leaves exactly once for each
// enter.
CpuSection::CpuSection() : active_(!t_model) {
    if (active_) OShostLibEnter();
}
CpuSection::~CpuSection() {
    if (active_) OShostLibLeave();
}

std::string jsonString(const std::string& text) {
    std::string s = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            s += b;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s + "\"";
}

// "a\tb" becomes a\x09b. Hex digits are upper case.
std::string printable(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += ch;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

// Also decodes \b, \0 and \s, a blank. \x takes exactly the two characters after it; a \x with
// fewer after it produces nothing. An unknown escape gives its second character, so \" gives a
// quote. A lone backslash at the end is kept.
std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char e = text[++i];
        switch (e) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'e': out += '\033'; break;
        case '0': out += '\0'; break;
        case 's': out += ' '; break;
        case 'x':
            if (i + 2 < text.size()) {
                out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            }
            break;
        default: out += e; break;
        }
    }
    return out;
}

} // namespace sim
