// Task showcase logic: the status line, the clock, the command interpreter
// and line editor, and the mutex script.
#include "showcase_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace showcase;

namespace {

// Formats into a fresh 15-character template each time, because putTaskLine writes its fields in
// place over the buffer.
std::string line(const LineFacts& f) {
    char s[] = "00.0s  Px      ";
    putTaskLine(s, f);
    return s;
}

// Value-initialises every other fact to false or zero, so each case sets only the flags it tests.
LineFacts ready(int32_t runTicks, int32_t prio) {
    LineFacts f{};
    f.runTicks = runTicks;
    f.prio = prio;
    return f;
}

} // namespace

// Run ticks show as seconds with one decimal, so 1234 gives 12.3s; the priority digit sits at
// column 8 and the marks at columns 11 to 14.
TEST(ShowcaseLine, Formats) {
    struct Case {
        LineFacts f;
        const char* text;
    };
    // A pending suspension puts S where the priority digit was, and a held mutex puts M at column
    // 13.
    LineFacts susp = ready(5, 2);
    susp.suspPending = true;
    susp.holdsMutex = true;
    // Dormant shows S where P stands and blanks the digit, though suspPending is set as well.
    LineFacts dormant = ready(0, 2);
    dormant.dormant = true;
    dormant.suspPending = true;
    LineFacts marks = ready(123, 4);
    marks.running = true;
    marks.strvHead = true;
    marks.ownMark = true;
    marks.blockedOnMutex = true;  // the own mark wins over blocked
    LineFacts inh = ready(9999, 2);
    inh.holdsMutex = true;
    inh.inherited = true;
    LineFacts blocked = ready(1, 7);
    blocked.blockedOnMutex = true;
    blocked.blockMark = true;
    const Case cases[] = {
        {ready(0, 2), "00.0s  P2      "},
        {ready(12345, 10), "99.9s  P:      "},  // capped at 9999; level 10 shows ':'
        {ready(9999, 9), "99.9s  P9      "},
        {ready(1234, 4), "12.3s  P4      "},
        {susp, "00.0s  PS    M "},
        {dormant, "00.0s  S       "},
        {marks, "01.2s  P4  RAm "},
        {inh, "99.9s  P2    MI"},
        {blocked, "00.0s  P7    B "},
    };
    for (const Case& c : cases) EXPECT_EQ(line(c.f), c.text);
}

// putClock counts 100 ticks per second, so 6000 is one minute and 35999999 is the last value,
// 99:59:59; clockWrap subtracts 36000000 once the count reaches it and reports that it did.
TEST(ShowcaseClock, DigitsAndWrap) {
    struct Case {
        int32_t ticks;
        const char* text;
    };
    const Case cases[] = {{0, "00:00:00   "}, {100, "00:00:01   "}, {6000, "00:01:00   "}, {359999, "00:59:59   "},
                          {360000, "01:00:00   "}, {35999999, "99:59:59   "}};
    for (const Case& c : cases) {
        char s[] = "00:00:00   ";
        putClock(s, c.ticks);
        EXPECT_STREQ(s, c.text) << c.ticks;
    }
    volatile int32_t t = 35999999;
    EXPECT_FALSE(clockWrap(t));
    EXPECT_EQ(t, 35999999);
    t = 36000000;
    EXPECT_TRUE(clockWrap(t));
    EXPECT_EQ(t, 0);
    t = 36000042;
    EXPECT_TRUE(clockWrap(t));
    EXPECT_EQ(t, 42);
}

// ?, INFO and INFORMATION list and ignore the rest of the line; spaces, commas and tabs separate
// words but may be left out, and a missing number reads as 0.
TEST(ShowcaseCommand, Parse) {
    using K = Command::Kind;
    struct Case {
        const char* text;
        K kind;
        int task;
        Prop prop;
        int32_t value;
    };
    // Task indexes follow the name table in Editor (HI 0, RRA 1, RRB 2, STRVA 4, STRVB 5);
    // anything after the number is BadNumber, and P or SP above 10 or a value past INT32_MAX is
    // BadValue, twenty digits included, so the number never wraps.
    const Case cases[] = {
        {"?", K::List, -1, Prop::None, 0},
        {"INFO", K::List, -1, Prop::None, 0},
        {"INFORMATION", K::List, -1, Prop::None, 0},
        {"  ?  HI P 3", K::List, -1, Prop::None, 0},
        {"", K::Empty, -1, Prop::None, 0},
        {" ,\t ", K::Empty, -1, Prop::None, 0},
        {"HI P 3", K::Set, 0, Prop::P, 3},
        {"RRB,SW,50", K::Set, 2, Prop::SW, 50},
        {"HIRR400", K::Set, 0, Prop::RR, 400},
        {"HI P", K::Set, 0, Prop::P, 0},
        {"HI RR", K::Set, 0, Prop::RR, 0},
        {"HI P 3 ", K::BadNumber, 0, Prop::P, 0},
        {"HI P 3X", K::BadNumber, 0, Prop::P, 0},
        {"HIRRA P 5", K::Set, 1, Prop::P, 5},
        {"HI RRP 5", K::Set, 0, Prop::P, 5},
        {"STRVB SP 10", K::Set, 5, Prop::SP, 10},
        {"STRVA SR 2147483647", K::Set, 4, Prop::SR, 2147483647},
        {"RR 5", K::BadTask, -1, Prop::None, 0},
        {"HI XX 5", K::BadProperty, 0, Prop::None, 0},
        {"HI P 11", K::BadValue, 0, Prop::P, 0},
        {"HI SP 11", K::BadValue, 0, Prop::SP, 0},
        {"HI SW 2147483648", K::BadValue, 0, Prop::SW, 0},
        {"HI SW 99999999999999999999", K::BadValue, 0, Prop::SW, 0},
    };
    // Task is compared only for kinds that carry one, and property and value only for Set, so the
    // other rows' trailing fields go unchecked.
    for (const Case& c : cases) {
        const Command got = parseCommand(c.text);
        EXPECT_EQ(got.kind, c.kind) << c.text;
        if (got.kind == K::Set || got.kind == K::BadNumber || got.kind == K::BadProperty || got.kind == K::BadValue) {
            EXPECT_EQ(got.task, c.task) << c.text;
        }
        if (got.kind == K::Set) {
            EXPECT_EQ(got.prop, c.prop) << c.text;
            EXPECT_EQ(got.value, c.value) << c.text;
        }
    }
}

// The last argument pads RR, SR and SW to three columns; SP and P are single digits either way.
TEST(ShowcaseCommand, ListingFormats) {
    char s[160];
    formatListing(s, sizeof s, "RRA  ", 400, 3, 200, 500, 4, true);
    EXPECT_STREQ(s, "RRA    -->  RR 400  |  SP 3  |  SR 200  |  SW 500  |  P 4      \n");
    formatListing(s, sizeof s, "HI   ", 5, 3, 20, 0, 2, true);
    EXPECT_STREQ(s, "HI     -->  RR   5  |  SP 3  |  SR  20  |  SW   0  |  P 2      \n");
    formatListing(s, sizeof s, "HI   ", 5, 3, 20, 0, 2, false);
    EXPECT_STREQ(s, "HI     -->  RR 5  |  SP 3  |  SR 20  |  SW 0  |  P 2      \n");
}

namespace {

struct Editor {
    std::string out;
    std::vector<Command> applied;
    bool terminal = true;

    // The lookup gives task i the values i*10 to i*10+4 in the order RR, SP, SR, SW, P, which is
    // why the listing shows HI as 0 to 4 and STRVB's RR as 50.
    CmdIo io() {
        return CmdIo{[](void* c, const char* t, size_t n) { static_cast<Editor*>(c)->out.append(t, n); },
                     [](void* c, const Command& cmd) { static_cast<Editor*>(c)->applied.push_back(cmd); },
                     [](void*, int i, const char** name, int32_t v[5]) {
                         static const char* names[] = {"HI   ", "RRA  ", "RRB  ", "RRC  ", "STRVA", "STRVB"};
                         *name = names[i];
                         for (int k = 0; k < 5; ++k) v[k] = i * 10 + k;
                     },
                     this, terminal, true};
    }
    // A new CmdIo is built for each byte, so a change to terminal applies from the next byte; the
    // line itself lives in globals such as g_CmdIdx, which each test resets.
    void type(const std::string& s) {
        for (char c : s) cmdByte(c, io());
    }
};

} // namespace

TEST(ShowcaseEditor, TerminalLineAndError) {
    g_CmdIdx = 0;
    Editor e;
    e.type("r");
    EXPECT_EQ(e.out, "r\033[15;16H" + std::string(63, ' ') + "\033[15;16H");  // first key clears row 15
    e.out.clear();
    e.type("r 5\r");
    const std::string msg = "Unrecognized task name";
    // In terminal mode the error goes to row 15 column 15, padded to 64 columns, and the prompt is
    // redrawn at row 15 column 0.
    EXPECT_EQ(e.out, "r 5\r\n\033[15;0H\033[15;15H" + msg + std::string(64 - msg.size(), ' ') + "\033[15;0HVelkor Demo > ");
    EXPECT_TRUE(e.applied.empty());
    EXPECT_EQ(g_CmdIdx, 0);
}

TEST(ShowcaseEditor, PlainSetAndBackspace) {
    g_CmdIdx = 0;
    Editor e;
    e.terminal = false;
    e.type("\b");  // echoed, nothing else on an empty line
    EXPECT_EQ(e.out, "\b");
    // Backspace echoes as back, space, back and drops the 4, so the applied command is P 3.
    e.type("hi p 4\b3\r");
    ASSERT_EQ(e.applied.size(), 1u);
    EXPECT_EQ(e.applied[0].task, 0);
    EXPECT_EQ(e.applied[0].prop, Prop::P);
    EXPECT_EQ(e.applied[0].value, 3);
    EXPECT_NE(e.out.find("4\b \b3\r\n"), std::string::npos);
    EXPECT_EQ(e.out.substr(e.out.size() - 15), "\nVelkor Demo > ");
    e.out.clear();
    // In plain mode the error stands on a line of its own, followed by an empty line and the
    // prompt.
    e.type("HI XX 5\r");
    EXPECT_EQ(e.out, "HI XX 5\r\nUnrecognized property\n\nVelkor Demo > ");
}

TEST(ShowcaseEditor, ListingOnTerminal) {
    g_CmdIdx = 0;
    Editor e;
    e.type("?\r");
    EXPECT_NE(e.out.find("\n\nHI     -->  RR   0  |  SP 1  |  SR   2  |  SW   3  |  P 4      \n"), std::string::npos);
    EXPECT_NE(e.out.find("STRVB  -->  RR  50"), std::string::npos);
    EXPECT_NE(e.out.find("\n\033[15;15H       \033[15;0HVelkor Demo > "), std::string::npos);
}

TEST(ShowcaseEditor, LongLineIsTruncatedAt62) {
    g_CmdIdx = 0;
    Editor e;
    e.terminal = false;
    e.type("HI SW " + std::string(56, '1'));  // 62 characters stored
    EXPECT_EQ(g_CmdIdx, 62);
    const size_t echoed = e.out.size();
    e.type("99");  // neither echoed nor stored
    EXPECT_EQ(e.out.size(), echoed);
    EXPECT_EQ(g_CmdIdx, 62);
    e.type("\r");  // not echoed either, but it still ends the line
    EXPECT_EQ(e.out.substr(echoed, 1), "\n");
    EXPECT_EQ(g_CmdIdx, 0);
}

namespace {

// A world of six tasks whose facts the test sets; actions are recorded.
struct World {
    bool holds[6] = {};
    bool blocked[6] = {};
    // Levels by task index: HI 2, the three RR tasks 4, STRVA 7, STRVB 9.
    int32_t level[6] = {2, 4, 4, 4, 7, 9};
    bool susp[6] = {};
    int32_t runTicks[6] = {};
    std::vector<std::string> log;
    int32_t own[6] = {}, blk[6] = {};

    // Callbacks in the order holds, blocked, level, suspended, run ticks, send, own mark, block
    // mark, each casting the context back to this World.
    ScriptWorld view() {
        return ScriptWorld{this,
                           [](void* c, int i) { return static_cast<World*>(c)->holds[i]; },
                           [](void* c, int i) { return static_cast<World*>(c)->blocked[i]; },
                           [](void* c, int i) { return static_cast<World*>(c)->level[i]; },
                           [](void* c, int i) { return static_cast<World*>(c)->susp[i]; },
                           [](void* c, int i) { return static_cast<World*>(c)->runTicks[i]; },
                           [](void* c, int i, int32_t bits) {
                               static_cast<World*>(c)->log.push_back("send " + std::to_string(i) + " " + std::to_string(bits));
                           },
                           [](void* c, int i, int32_t m) { static_cast<World*>(c)->own[i] = m; },
                           [](void* c, int i, int32_t m) { static_cast<World*>(c)->blk[i] = m; }};
    }
};

} // namespace

// Resetting MtxState to 0 starts a new round; the pairs cycle through four owner and blocker
// choices and repeat on the fifth.
TEST(ShowcaseScript, PairsCycleAndSkipTheOwner) {
    Script s;
    World w;
    std::vector<std::pair<int, int>> pairs;
    for (int round = 0; round < 5; ++round) {
        s.MtxState = 0;
        scriptStep(s, -1, w.view());
        pairs.push_back({s.MtxOwner, s.MtxBlk});
    }
    const std::vector<std::pair<int, int>> expected = {{0, 2}, {1, 3}, {4, 0}, {5, 1}, {0, 2}};
    EXPECT_EQ(pairs, expected);
    EXPECT_EQ(w.log.front(), "send 0 2");
}

TEST(ShowcaseScript, LowOwnerInheritsThenHandsOver) {
    Script s;
    s.MtxSelect = 0;  // next owner RRA (1), blocker RRC (3)
    s.MtxBlk = 2;
    World w;
    auto step = [&](int running) { scriptStep(s, running, w.view()); };
    // The first step sets the owner's own mark and the blocker's block mark and moves to state 1,
    // which waits until the owner holds.
    step(-1);
    EXPECT_EQ(s.MtxState, 1);
    EXPECT_EQ(w.own[1], 1);
    EXPECT_EQ(w.blk[3], 1);
    step(-1);
    EXPECT_EQ(s.MtxState, 1);  // not held yet: no change
    w.holds[1] = true;
    step(-1);
    EXPECT_EQ(s.MtxState, 2);
    // State 2 sends bits 2 to the blocker and moves to 3, which waits until the blocker is
    // blocked.
    step(-1);
    EXPECT_EQ(w.log.back(), "send 3 2");
    EXPECT_EQ(s.MtxState, 3);
    w.blocked[3] = true;  // same level 4 and blocked
    step(-1);
    EXPECT_EQ(s.MtxState, 4);
    for (int i = 0; i < 501; ++i) step(1);  // the owner runs 501 ticks: not yet beyond the limit
    EXPECT_EQ(s.MtxState, 4);
    step(2);  // another task runs: no count
    EXPECT_EQ(s.MtxCnt, 501);
    // This 502nd counted tick passes the limit: the owner is sent bits 4.
    step(1);
    EXPECT_EQ(w.log.back(), "send 1 4");
    EXPECT_EQ(s.MtxState, 5);
    // Once the owner releases, the blocker becomes the owner; when it holds, the count restarts at
    // 0.
    w.holds[1] = false;
    step(-1);
    EXPECT_EQ(s.MtxOwner, 3);
    EXPECT_EQ(s.MtxState, 6);
    w.holds[3] = true;
    step(-1);
    EXPECT_EQ(s.MtxState, 7);
    EXPECT_EQ(s.MtxCnt, 0);
}

TEST(ShowcaseScript, HighOwnerWaitsForItsSuspension) {
    Script s;  // first pair: HI owns, RRB blocks
    World w;
    w.runTicks[0] = 1000;
    scriptStep(s, -1, w.view());
    w.holds[0] = true;
    scriptStep(s, -1, w.view());
    scriptStep(s, -1, w.view());
    EXPECT_EQ(s.MtxState, 3);
    scriptStep(s, 0, w.view());  // levels differ, no suspension asked: waits
    EXPECT_EQ(s.MtxState, 3);
    w.susp[0] = true;
    // With a suspension pending on the running owner, the marks move: HI's own mark and RRB's
    // block mark clear and RRB gets the own mark.
    scriptStep(s, 0, w.view());
    EXPECT_EQ(s.MtxState, 4);
    EXPECT_EQ(w.own[0], 0);
    EXPECT_EQ(w.blk[2], 0);
    EXPECT_EQ(w.own[2], 1);
    for (int i = 0; i < 501; ++i) scriptStep(s, 0, w.view());  // limit 1501 - 1000
    EXPECT_EQ(s.MtxState, 4);
    scriptStep(s, 0, w.view());
    EXPECT_EQ(s.MtxState, 5);
}
