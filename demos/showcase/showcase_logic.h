// The task showcase's logic that does not touch the kernel: the status line
// and clock formats, the console command line and its interpreter, and the
// mutex script's state machine. The program (showcase.cpp) feeds it facts
// read from the task descriptors and carries out what it decides.
#ifndef SHOWCASE_LOGIC_H
#define SHOWCASE_LOGIC_H

#include <stddef.h>
#include <stdint.h>

namespace showcase {

inline constexpr int kTasks = 6;
inline constexpr int kHI = 0;
inline constexpr int32_t kClockWrapTicks = 36000000;  // 100:00:00 at 100 ticks per second

// ---- status line of a task: the changing part, positions 0 to 14 ----
struct LineFacts {
    int32_t runTicks;
    bool dormant;         // dormant or suspended
    bool suspPending;     // SuspRqst
    int32_t prio;         // current level
    bool running;
    bool strvHead;        // head of the starvation queue
    bool holdsMutex;
    bool ownMark;
    bool blockedOnMutex;
    bool blockMark;
    bool inherited;       // current level differs from PrioBase, holds the mutex, not the starvation head
};
void putTaskLine(char* line, const LineFacts& f);

// ---- clock: hh:mm:ss in positions 0-1, 3-4, 6-7 ----
// Brings a tick count of 100 hours or more back by 100 hours; true if it did.
bool clockWrap(volatile int32_t& ticks);
void putClock(char* slot, int32_t ticks);

// ---- console command line ----
enum class Prop { None, RR, SR, SP, SW, P };
struct Command {
    enum Kind { Empty, List, Set, BadTask, BadProperty, BadNumber, BadValue } kind;
    int task;
    Prop prop;
    int32_t value;
};
// Interprets a stored line (upper case, terminated).
Command parseCommand(const char* text);

// One listing line; wide pads the numbers as "%3d" and "%1d".
int formatListing(char* out, size_t size, const char* name, int32_t rrMax, int32_t strvPrio, int32_t strvRun,
                  int32_t strvWait, int32_t prioBase, bool wide);

// What the line editor needs from the program.
struct CmdIo {
    void (*out)(void* ctx, const char* text, size_t n);
    void (*apply)(void* ctx, const Command& cmd);  // a valid Set
    // The listing values of task i, in the order of formatListing.
    void (*listing)(void* ctx, int task, const char** name, int32_t v[5]);
    void* ctx;
    bool terminal;  // VT100 screen variants: row 15 editing and padded messages
    bool wide;      // listing format of the STM32 and Stellaris boards
};
// One received byte (not 0): echo, editing, and at a carriage return the
// interpretation and the prompt. Edits Cmd and g_CmdIdx.
void cmdByte(char c, const CmdIo& io);
void cmdPrompt(const CmdIo& io);

// ---- mutex script (one step per tick while "A&E" is not running) ----
struct Script {
    int32_t MtxState = 0;
    int32_t MtxOwner = 5;
    int32_t MtxSelect = 5;
    int32_t MtxBlk = 1;
    int32_t MtxCnt = 0;
};
struct ScriptWorld {
    void* ctx;
    bool (*holds)(void* ctx, int task);        // MtxOwned is the mutex
    bool (*blocked)(void* ctx, int task);      // blocked and not dormant or suspended
    int32_t (*level)(void* ctx, int task);     // current level
    bool (*suspPending)(void* ctx, int task);  // SuspRqst
    int32_t (*runTicks)(void* ctx, int task);
    void (*send)(void* ctx, int task, int32_t bits);
    void (*setOwnMark)(void* ctx, int task, int32_t mark);
    void (*setBlockMark)(void* ctx, int task, int32_t mark);
};
void scriptStep(Script& s, int running, const ScriptWorld& w);

} // namespace showcase

// The command line (the drawing primitive reads g_CmdIdx).
extern char Cmd[64];
extern int32_t g_CmdIdx;

#endif
