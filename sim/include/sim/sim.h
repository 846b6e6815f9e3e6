// The simulated machine: what every sim/ backend of the platform layers
// shares. Host build only.
//
// One process is one board. The program runs on the processor thread (the
// kernel's host port moves that role between task threads); models of the
// board's peripherals may also run threads of their own ("model threads"),
// which never execute program code and raise interrupts only through
// OShostRaiseAsync. Two kinds of entry points exist and their names say which
// side may call them:
//   - program side: called from program code (tasks or interrupt handlers) on
//     the processor thread. Those that take a lock run inside a CpuSection,
//     so that no simulated interrupt preempts the processor while it holds a
//     host lock that another task could need.
//   - model side: called from model threads and the control channel.
//
// Start-up: the board's clock set-up backend (SystemInit, SysCtlClockSet)
// calls boot() on the program's main thread before the kernel starts. boot()
// reads the environment (sim/options.h):
//   VELKOR_SIM_CONTROL   path of the control socket (none: no channel)
//   VELKOR_SIM_TIMESCALE simulated seconds per real second (1 to kMaxTimeScale,
//                        default 1)
//   VELKOR_SIM_TICKS     the kernel's tick count at start (default 0)
//   VELKOR_SIM_CONSOLE   the UART model on the terminal (default: the board's)
// and starts the control channel, the console terminal and the pollers.
#ifndef SIM_SIM_H
#define SIM_SIM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

void boot();
bool booted();
// From boot on, every way the program ends (exit(), a halt, a checker stop,
// OShostExit from any thread, the control channel's quit) drains the
// console's output and restores the terminal first (see OShostExit).

// Above this the host cannot raise a 10 ms tick in time: at 100 the tick
// comes every 100 us of real time (docs/simulator.md).
inline constexpr long kMaxTimeScale = 100;

// Simulated time since boot, in microseconds: real time times the time scale.
uint64_t nowUs();
uint32_t timeScale();
// Sleeps for a span of simulated time (model threads only).
void sleepSimUs(uint64_t us);

// Core clock of the board, set by its clock set-up backend.
void setCoreClock(uint32_t hz);
uint32_t coreClock();

// ---- model registry and control channel ----
//
// A command line is split into words; the first names the model, the rest
// goes to it. A model answers with a reply text (JSON where it is data) and
// true, or an error message and false.
using Words = std::vector<std::string>;
using CommandFn = bool (*)(void* self, const Words& args, std::string& reply);

struct Model {
    const char* name;  // first word of its commands, e.g. "joystick"
    const char* help;  // one line: its verbs
    CommandFn command;
    void* self;
};

// Registers a model (any time, from any thread). A name registered twice
// keeps the first.
void registerModel(const Model& model);
// Runs one command line as the control channel would; the answer is
// "ok[ data]" or "err message".
std::string control(const std::string& line);

// Called every millisecond of real time on a model thread once booted.
using PollFn = void (*)(void* self);
void addPoller(PollFn fn, void* self);

// Starts a detached model thread.
void startModelThread(void (*fn)(void*), void* arg);
bool onModelThread();

// Processor-side bracket for code that holds a host lock (see above).
// Harmless on model threads, where it does nothing.
class CpuSection {
public:
    CpuSection();
    ~CpuSection();
    CpuSection(const CpuSection&) = delete;
    CpuSection& operator=(const CpuSection&) = delete;

private:
    bool active_;
};

// ---- helpers for models ----
std::string jsonString(const std::string& text);
// Decodes C-style escapes (\r \n \t \\ \e \xNN) of a control argument.
std::string unescape(const std::string& text);
// Text for the operator's terminal, as unescape reads it back: every byte
// but printable ASCII as \xNN (controls and DEL, and the bytes above 0x7E,
// which a terminal may take as C1 controls or as part of a character), a
// backslash as \\. What a program draws cannot move the cursor, clear the
// screen or end a line there.
std::string printable(const std::string& text);

} // namespace sim

#endif
