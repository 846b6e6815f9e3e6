// The task showcase's kernel-free logic. See showcase_logic.h.
#include "showcase_logic.h"

#include <stdio.h>
#include <string.h>

char Cmd[64];
int32_t g_CmdIdx;

namespace showcase {

// Writes fixed positions of the "00.0s  Px      " layout and leaves the rest alone. Run time is
// clamped to 0..9999 ticks and shown in tenths of seconds: 1234 gives "12.3", and 10050 gives
// "99.9".
void putTaskLine(char* line, const LineFacts& f) {
    int32_t v = f.runTicks;  // hundredths of a second at 100 ticks per second
    if (v > 9999) v = 9999;
    if (v < 0) v = 0;
    line[0] = static_cast<char>('0' + v / 1000);
    line[1] = static_cast<char>('0' + (v % 1000) / 100);
    line[3] = static_cast<char>('0' + (v % 100) / 10);
    line[7] = f.dormant ? 'S' : 'P';
    // Positions 7 and 8 read "P4" for level 4, "PS" while a suspension is pending, and "S " when
    // dormant or suspended.
    line[8] = f.dormant ? ' ' : (f.suspPending ? 'S' : static_cast<char>('0' + f.prio));
    line[11] = f.running ? 'R' : ' ';
    line[12] = f.strvHead ? 'A' : ' ';
    // Shows one mark, in this order of precedence: holding the mutex, the script's owner mark,
    // blocked on the mutex, the blocker mark.
    line[13] = f.holdsMutex ? 'M' : f.ownMark ? 'm' : f.blockedOnMutex ? 'B' : f.blockMark ? 'b' : ' ';
    line[14] = f.inherited ? 'I' : ' ';
}

// Subtracting instead of zeroing keeps the ticks past 100 hours: 36000005 becomes 5.
bool clockWrap(volatile int32_t& ticks) {
    if (ticks < kClockWrapTicks) return false;
    ticks = ticks - kClockWrapTicks;
    return true;
}

// At 100 ticks per second, 360000 ticks are one hour, so 366100 gives "01:01:01". Only the digits
// are written, and t must be below 36000000 for the first one to stay a digit.
void putClock(char* slot, int32_t t) {
    slot[0] = static_cast<char>('0' + t / 3600000);
    slot[1] = static_cast<char>('0' + (t % 3600000) / 360000);
    slot[3] = static_cast<char>('0' + (t % 360000) / 60000);
    slot[4] = static_cast<char>('0' + (t % 60000) / 6000);
    slot[6] = static_cast<char>('0' + (t % 6000) / 1000);
    slot[7] = static_cast<char>('0' + (t % 1000) / 100);
}

namespace {

bool isSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

const char* skipSeparators(const char* p) {
    while (isSeparator(*p)) ++p;
    return p;
}

bool startsWith(const char* p, const char* word) { return strncmp(p, word, strlen(word)) == 0; }

constexpr const char* kTaskWords[kTasks] = {"HI", "RRA", "RRB", "RRC", "STRVA", "STRVB"};

// Levels (SP and P) go up to 10; the other fields take any non-negative int32_t.
int32_t maxOf(Prop p) { return (p == Prop::SP || p == Prop::P) ? 10 : 2147483647; }

} // namespace

Command parseCommand(const char* text) {
    Command c{Command::Empty, -1, Prop::None, 0};
    const char* p = skipSeparators(text);
    if (*p == '\0') return c;
    if (*p == '?' || startsWith(p, "INFO")) {
        c.kind = Command::List;
        return c;
    }
    // Every keyword that matches moves on and selects: the last one wins.
    for (int i = 0; i < kTasks; ++i) {
        if (startsWith(p, kTaskWords[i])) {
            p += strlen(kTaskWords[i]);
            c.task = i;
        }
    }
    if (c.task < 0) {
        c.kind = Command::BadTask;
        return c;
    }
    p = skipSeparators(p);
    static const struct {
        const char* word;
        Prop prop;
    } props[] = {{"RR", Prop::RR}, {"SR", Prop::SR}, {"SP", Prop::SP}, {"SW", Prop::SW}};
    // Each property word is tried in turn at the moving position, and a P right after it replaces
    // the choice: "RRA RRP 3" sets the level to 3.
    for (const auto& k : props) {
        if (startsWith(p, k.word)) {
            p += 2;
            c.prop = k.prop;
        }
    }
    if (*p == 'P') {
        ++p;
        c.prop = Prop::P;
    }
    if (c.prop == Prop::None) {
        c.kind = Command::BadProperty;
        return c;
    }
    p = skipSeparators(p);
    int64_t value = 0;
    // Digits only, with no sign. With no digits the value is 0, so "RRA RR" sets RRmax to 0.
    while (*p >= '0' && *p <= '9') {
        if (value <= 2147483647) value = value * 10 + (*p - '0');  // stops growing once out of range
        ++p;
    }
    // Anything left after the digits, such as a second number, makes the line BadNumber.
    if (*p != '\0') {
        c.kind = Command::BadNumber;
        return c;
    }
    // A value that does not fit its field is neither applied nor clipped.
    if (value > maxOf(c.prop)) {
        c.kind = Command::BadValue;
        return c;
    }
    c.kind = Command::Set;
    c.value = static_cast<int32_t>(value);
    return c;
}

int formatListing(char* out, size_t size, const char* name, int32_t rrMax, int32_t strvPrio, int32_t strvRun,
                  int32_t strvWait, int32_t prioBase, bool wide) {
    if (wide)
        return snprintf(out, size, "%s  -->  RR %3d  |  SP %1d  |  SR %3d  |  SW %3d  |  P %d      \n", name,
                        static_cast<int>(rrMax), static_cast<int>(strvPrio), static_cast<int>(strvRun),
                        static_cast<int>(strvWait), static_cast<int>(prioBase));
    return snprintf(out, size, "%s  -->  RR %d  |  SP %d  |  SR %d  |  SW %d  |  P %d      \n", name,
                    static_cast<int>(rrMax), static_cast<int>(strvPrio), static_cast<int>(strvRun),
                    static_cast<int>(strvWait), static_cast<int>(prioBase));
}

namespace {

void out(const CmdIo& io, const char* s) { io.out(io.ctx, s, strlen(s)); }
void outChar(const CmdIo& io, char c) { io.out(io.ctx, &c, 1); }

// Plain consoles get the message on its own line. Terminals write it on row 15 from column 15 and
// pad it to 64 columns, wiping a longer earlier message.
void error(const CmdIo& io, const char* terminalText, const char* plainText) {
    if (!io.terminal) {
        out(io, plainText);
        out(io, "\n");
        return;
    }
    out(io, "\033[15;15H");
    out(io, terminalText);
    for (size_t n = strlen(terminalText); n < 64; ++n) outChar(io, ' ');
}

void interpret(const CmdIo& io) {
    // Terminates the stored line and resets the index before parsing, so the next byte starts a
    // new command.
    Cmd[g_CmdIdx] = '\0';
    g_CmdIdx = 0;
    if (io.terminal) out(io, "\033[15;0H");
    const Command c = parseCommand(Cmd);
    switch (c.kind) {
    case Command::List: {
        out(io, "\n\n");
        for (int i = 0; i < kTasks; ++i) {
            const char* name = "";
            int32_t v[5] = {0, 0, 0, 0, 0};
            io.listing(io.ctx, i, &name, v);
            char line[160];
            const int n = formatListing(line, sizeof line, name, v[0], v[1], v[2], v[3], v[4], io.wide);
            // n is snprintf's would-be length. It is clamped to what the buffer holds without the
            // NUL, and a negative result writes nothing.
            io.out(io.ctx, line, n < 0 ? 0 : (static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1));
        }
        out(io, "\n");
        if (io.terminal) out(io, "\033[15;15H       ");
        break;
    }
    case Command::BadTask: error(io, "Unrecognized task name", "Unrecognized task name"); break;
    case Command::BadProperty: error(io, "Unrecognized property        ", "Unrecognized property"); break;
    case Command::BadNumber: error(io, "Invalid number", "Invalid number"); break;
    case Command::BadValue: error(io, "Value out of range", "Value out of range"); break;
    case Command::Set: io.apply(io.ctx, c); break;
    case Command::Empty: break;
    }
    cmdPrompt(io);
}

} // namespace

void cmdPrompt(const CmdIo& io) {
    out(io, io.terminal ? "\033[15;0H" : "\n");
    out(io, "Velkor Demo > ");
}

void cmdByte(char c, const CmdIo& io) {
    // Echo comes first and only while fewer than 62 characters are stored. A full line neither
    // echoes nor stores further bytes, but carriage return and backspace still act.
    if (g_CmdIdx < 62) outChar(io, c);
    if (c == '\r') {
        out(io, "\n");
        interpret(io);
    } else if (c == '\b') {
        if (g_CmdIdx > 0) {
            --g_CmdIdx;
            out(io, " \b");
        }
    } else {
        // On a terminal, the first character of a new command blanks 63 columns of row 15 from
        // column 16 and leaves the cursor at column 16.
        if (io.terminal && g_CmdIdx == 0) {
            out(io, "\033[15;16H");
            for (int i = 0; i < 63; ++i) outChar(io, ' ');
            out(io, "\033[15;16H");
        }
        if (g_CmdIdx < 62) Cmd[g_CmdIdx++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
}

// State 0 picks an owner and a blocker and asks the owner to lock. State 1 waits until it holds,
// and state 2 asks the blocker to lock. State 3 waits for the blocker or for a suspension. State 4
// lets the owner run past its budget, then asks it to unlock. State 5 waits for the release and
// makes the blocker the owner. States 6 and 7 repeat hold and budget for it, and state 8 waits for
// the release and restarts.
void scriptStep(Script& s, int running, const ScriptWorld& w) {
    // O and B are read once per step, so an owner change made in state 5 is seen from the next
    // step on.
    const int O = s.MtxOwner;
    const int B = s.MtxBlk;
    // Hold budget of the owner: HI's shrinks with the time it has already run.
    const int32_t limit = O == kHI ? 1501 - w.runTicks(w.ctx, kHI) : 501;
    switch (s.MtxState) {
    case 0: {
        static const int32_t next[kTasks] = {1, 4, 0, 0, 5, 0};  // owners cycle HI, RRA, STRVA, STRVB
        s.MtxSelect = next[s.MtxSelect];
        s.MtxOwner = s.MtxSelect;
        w.send(w.ctx, s.MtxOwner, 2);
        for (int k = 0; k < 2; ++k) {  // blockers cycle over 0 to 3, skipping the owner
            // With MtxBlk 1 and owner HI the blocker becomes 2; from 0 with owner RRA it skips 1
            // and becomes 2.
            if (k == 1 && s.MtxBlk != s.MtxOwner) break;
            s.MtxBlk = s.MtxBlk + 1 == 4 ? 0 : s.MtxBlk + 1;
        }
        w.setOwnMark(w.ctx, s.MtxOwner, 1);
        w.setBlockMark(w.ctx, s.MtxBlk, 1);
        s.MtxState = 1;
        break;
    }
    case 1:
        if (w.holds(w.ctx, O)) s.MtxState = 2;
        break;
    case 2:
        w.send(w.ctx, B, 2);
        s.MtxState = 3;
        break;
    case 3:
        // Equal levels wait for the blocker to be seen blocked. Otherwise a pending suspension of
        // the owner moves the marks, so the blocker shows as the coming owner.
        if (w.level(w.ctx, O) == w.level(w.ctx, B)) {
            if (w.blocked(w.ctx, B)) {
                s.MtxCnt = 0;
                s.MtxState = 4;
            }
        } else if (w.suspPending(w.ctx, O)) {
            s.MtxCnt = 0;
            w.setOwnMark(w.ctx, O, 0);
            w.setBlockMark(w.ctx, B, 0);
            w.setOwnMark(w.ctx, B, 1);
            s.MtxState = 4;
        }
        break;
    case 4:
    case 7:
        if (running == O) {
            s.MtxCnt = s.MtxCnt + 1;
            if (s.MtxCnt > limit) {
                w.send(w.ctx, O, 4);
                s.MtxState = s.MtxState + 1;
            }
        }
        break;
    case 5:
        if (!w.holds(w.ctx, O)) {
            s.MtxOwner = s.MtxBlk;
            s.MtxState = 6;
        }
        break;
    case 6:
        if (w.holds(w.ctx, O)) {
            s.MtxCnt = 0;
            s.MtxState = 7;
        }
        break;
    case 8:
        if (!w.holds(w.ctx, O)) {
            s.MtxOwner = -1;
            s.MtxState = 0;
        }
        break;
    default: s.MtxState = 0; break;
    }
}

} // namespace showcase
