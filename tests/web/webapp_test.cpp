// The board's web application (native flavour, the image with OS_DEMO 11)
// over the recording board of board_fakes.h and the real engine, with the
// real page set read from the page image: registration, handlers, updaters,
// the task table, the page image itself and the pages as they expand.
//
// The kernel runs; "A&E" runs the tests, "LED 3" blinks the fourth LED as the
// demo's task does, and "Idle" ticks, so a sleep of "A&E" lets time pass.
#include "board_fakes.h"

#include "CGI_SSI.h"
#include "PageFs.h"
#include "WebApp_STM3220G.h"
#include "WebServer.h"
#include "lwip_page_image.h"

#include "Velkor.h"
#include "stm322xg_eval.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#ifndef WEB_PAGES_DIR
#error "WEB_PAGES_DIR names the page set's folder"
#endif

extern "C" void IdleTask(void) {
    for (;;) TIMtick();
}
// The kernel's timer callback has nothing to do in these tests.
extern "C" void TIMcallBack(void) {}

namespace {

// Toggles the fourth LED and then sleeps 50 ticks, so the LED flips once per 50 ticks while the
// task runs; once the task is suspended the LED keeps its last state.
void blinker() {
    for (;;) {
        STM_EVAL_LEDToggle(LED4);
        TSKsleep(50);
    }
}

std::string fileText(const std::string& path) {
    std::string s;
    // The path is appended directly to the folder, so it must begin with "/". Binary mode keeps
    // the stored CR LF line ends unchanged, which PageSet checks byte by byte.
    FILE* f = fopen((std::string(WEB_PAGES_DIR) + path).c_str(), "rb");
    // A missing file yields an empty string, which the callers treat as a failure.
    if (f == nullptr) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

// The page as the server sends it: updated variables, then the expansion.
std::string expandPage(const std::string& path) {
    std::string page = fileText(path);
    // The variables are refreshed first, so the page shows the board state as the test set it just
    // before.
    SSIvarUpdate();
    std::vector<char> out(WEB_PAGE_OUT_SIZE);
    int n = SSIexpand(out.data(), WEB_PAGE_OUT_SIZE, page.c_str());
    // An expansion that reaches the last byte of the buffer counts as truncated.
    EXPECT_LT(n, WEB_PAGE_OUT_SIZE - 1) << path << " fills the output buffer";
    // A negative result gives an empty page instead of a length that would wrap.
    return std::string(out.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

// A POST body behind the header the request processing hands over.
const char* post(const char* path, const std::string& body) {
    // Static so the pointer handed to POSTprocess stays valid after the call; POSTprocess takes a
    // writable buffer. For body "hrs=7" the buffer holds "HTTP/1.1\r\nContent-Length:
    // 5\r\n\r\nhrs=7".
    static std::string rest;
    rest = "HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return POSTprocess(path, &rest[0]);
}

const char* get(const std::string& uri) {
    // Static and writable for the same reason as in post: CGIprocess takes a char pointer into
    // this buffer.
    static std::string path;
    path = uri;
    return CGIprocess(&path[0]);
}

// Cases are named by their place in their table.
struct CaseIndex {
    template <class T>
    std::string operator()(const testing::TestParamInfo<T>& info) const {
        // Names built from the table index stay valid test names whatever characters the URIs or
        // bodies hold, for example case0 and case1.
        return "case" + std::to_string(info.index);
    }
} caseIndex;

class WebApp : public testing::Test {
protected:
    void SetUp() override {
        // The board is reset before WebServerInit, because the init starts the clock on the board
        // and its calls are what StartsTheClock checks.
        bf::resetBoard();
        WebServerInit();
    }
};

/* ---- registration ---- */

TEST_F(WebApp, RegistersTheBoardsHandlersAndUpdaters) {
    // The counts are asserted before indexing the tables, so a short table stops the test instead
    // of reading past its end.
    ASSERT_EQ(g_nCGIspec, 1);
    EXPECT_STREQ(g_CGIspec[0].Path, "/leds.cgi");
    EXPECT_EQ(g_CGIspec[0].Handler, LEDS_CGI_Handler);
    ASSERT_EQ(g_nPOSTspec, 2);
    EXPECT_STREQ(g_POSTspec[0].Path, "/lcd.cgi");
    EXPECT_EQ(g_POSTspec[0].Handler, LCD_POST_Handler);
    EXPECT_STREQ(g_POSTspec[1].Path, "/rtc.cgi");
    EXPECT_EQ(g_POSTspec[1].Handler, RTC_POST_Handler);
    ASSERT_EQ(g_nSSIupd, 2);
    EXPECT_EQ(g_SSIupdateFct[0], SwitchUpdate);
    EXPECT_EQ(g_SSIupdateFct[1], RTCupdate);
    // Counts the entries whose name is not empty.
    int used = 0;
    for (const SSIvar& v : g_MyVars) used += v.Name[0] != '\0';
    EXPECT_EQ(used, 40);
}

TEST_F(WebApp, InitialValues) {
    struct Case {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"REMOTE_HOST", "STM3220G"}, {"RTOS_ID", "Velkor"},     {"OS_DEMO", "11"},         {"SHOW_LCD_PAGE", "YES"},
        {"SHOW_LED_PAGE", "YES"},    {"SHOW_RTC_PAGE", "YES"},  {"SHOW_SW_PAGE", "YES"},   {"LCD_HAS_LINE_0", "YES"},
        {"LCD_HAS_LINE_9", "YES"},   {"LED0_PRESENT", "NO"},    {"LED1_PRESENT", "YES"},   {"LED4_PRESENT", "YES"},
        {"LED5_PRESENT", "NO"},      {"LED9_PRESENT", "NO"},    {"SW0", "YES"},            {"SW7", "YES"},
        {"SW8", "--"},               {"SW9", "--"},             {"DATE_LOCAL", " "},       {"UP_TIME", "00:00:00"},
    };
    for (const Case& c : cases) {
        const char* v = SSIgetVar(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_STREQ(v, c.value) << c.name;
    }
    // All ten numbered names exist even where their value is "NO" or "--".
    for (int i = 0; i < 10; ++i) {
        EXPECT_NE(SSIgetVar(("LCD_HAS_LINE_" + std::to_string(i)).c_str()), nullptr) << i;
        EXPECT_NE(SSIgetVar(("LED" + std::to_string(i) + "_PRESENT").c_str()), nullptr) << i;
        EXPECT_NE(SSIgetVar(("SW" + std::to_string(i)).c_str()), nullptr) << i;
    }
}

TEST_F(WebApp, StartsTheClockFromTheLsiAndKeepsItsTime) {
    // The exact order of the calls recorded while the clock starts, eleven in all. No time or date
    // is set, so a clock that is already running keeps its time.
    const std::vector<std::string> expect = {
        "APB1 10000000 1", "backup access 1", "LSI 1",  "flag 61", "flag 61", "flag 61", "RTC clock 200",
        "RTC clock on 1",  "synchro",         "init 0 127 249", "alarm 100 0"};
    EXPECT_EQ(bf::board().calls, expect);
    EXPECT_EQ(bf::board().setTimeCalls + bf::board().setDateCalls, 0);
}

/* ---- LEDs and the blinker ---- */

struct LedCase {
    const char* uri;
    bool on[3];   // LEDs 0 to 2
    bool blinks;  // LED 3 on and blinking
};

class Leds : public WebApp, public testing::WithParamInterface<LedCase> {};

TEST_P(Leds, EverySubmissionSetsAllFour) {
    const LedCase& c = GetParam();
    // The blinker runs at level 3; the 120-tick sleep lets it toggle a few times before the form
    // arrives.
    TaskDesc* led3 = TSKcreate("LED 3", 3, 1024, blinker, 1);
    ASSERT_NE(led3, nullptr);
    TSKsleep(120);  // blinking before the form is sent
    // LEDs 0 to 2 are switched on first, so a case that leaves them off shows that every
    // submission clears unchecked LEDs.
    bf::board().led[0] = bf::board().led[1] = bf::board().led[2] = true;

    EXPECT_STREQ(get(c.uri), "/LED.shtml");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bf::board().led[i], c.on[i]) << "LED " << i;
    // Form value 4 drives the fourth LED, index 3, which is both on and blinking.
    EXPECT_EQ(bf::board().led[3], c.blinks);
    // Over 1.5 s a blinking LED changes 6 times (every 250 ms), a stopped
    // one never.
    int changes = 0;
    bool last = bf::board().led[3];
    for (int t = 0; t < 300; ++t) {
        TSKsleep(1);
        changes += bf::board().led[3] != last;
        last = bf::board().led[3];
    }
    if (c.blinks) {
        // One change fewer than the nominal count is accepted, for a sampling window that starts
        // or ends at a toggle.
        EXPECT_GE(changes, 5);
    } else {
        EXPECT_EQ(changes, 0);
        // A stopped blinker also leaves its LED off.
        EXPECT_FALSE(bf::board().led[3]);
    }
}

// Case 4 shows that values 0, 5, 12, empty and a bare name are ignored. Case 5 shows that names
// match exactly and by case, so "LED" and "xled" do nothing.
const LedCase kLedCases[] = {
    {"/leds.cgi", {false, false, false}, false},
    {"/leds.cgi?led=2&led=4", {false, true, false}, true},
    {"/leds.cgi?led=1&led=2&led=3", {true, true, true}, false},
    {"/leds.cgi?led=4", {false, false, false}, true},
    {"/leds.cgi?led=0&led=5&led=12&led=&led", {false, false, false}, false},
    {"/leds.cgi?LED=1&xled=2&led=3", {false, false, true}, false},
};
INSTANTIATE_TEST_SUITE_P(Form, Leds, testing::ValuesIn(kLedCases), caseIndex);

TEST_F(WebApp, LedFormWithoutTheBlinkerTask) {
    // Without a blinker task, value 4 still turns the fourth LED on.
    EXPECT_STREQ(get("/leds.cgi?led=4&led=1"), "/LED.shtml");
    EXPECT_TRUE(bf::board().led[0]);
    EXPECT_TRUE(bf::board().led[3]);
}

/* ---- LCD ---- */

struct LcdCase {
    const char* body;
    const char* lines[10];  // expected text of each line
};

class Lcd : public WebApp, public testing::WithParamInterface<LcdCase> {};

TEST_P(Lcd, EverySubmissionRewritesAllTenLines) {
    const LcdCase& c = GetParam();
    // Each line is cleared exactly once per submission and the submitted ones are written, so a
    // missing field leaves its line empty.
    EXPECT_STREQ(post("/lcd.cgi", c.body), "/LCD.shtml");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(bf::board().line[i], c.lines[i]) << "line " << i;
        EXPECT_EQ(bf::board().clears[i], 1) << "line " << i;
    }
    // The eleven entries are the clock start from SetUp; drawing on the LCD adds nothing to this
    // list.
    EXPECT_EQ(bf::board().calls.size(), 11u) << "only the clock start and no stray drawing";
}

// Case 1: line0 given twice keeps the last value "b", and "z+z%21" decodes to "z z!". Case 2:
// names outside line0 to line9, a capitalised name and a field without "=" are all ignored.
const LcdCase kLcdCases[] = {
    {"line2=hello", {"", "", "hello", "", "", "", "", "", "", ""}},
    {"line0=a&line9=z+z%21&line0=b", {"b", "", "", "", "", "", "", "", "", "z z!"}},
    {"line10=x&lineA=y&line=z&Line1=w&line3", {"", "", "", "", "", "", "", "", "", ""}},
    {"line0=0&line1=1&line2=2&line3=3&line4=4&line5=5&line6=6&line7=7&line8=8&line9=9",
     {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
    {"", {"", "", "", "", "", "", "", "", "", ""}},
};
INSTANTIATE_TEST_SUITE_P(Form, Lcd, testing::ValuesIn(kLcdCases), caseIndex);

/* ---- RTC ---- */

struct RtcCase {
    const char* body;
    int hrs, min, sec, day, mth, yr, weekday;
};

class Rtc : public WebApp, public testing::WithParamInterface<RtcCase> {};

// One time call and one date call per submission, in 24-hour mode.
TEST_P(Rtc, FormSetsTimeThenDate) {
    const RtcCase& c = GetParam();
    EXPECT_STREQ(post("/rtc.cgi", c.body), "/RTC.shtml");
    const bf::Board& b = bf::board();
    EXPECT_EQ(b.setTimeCalls, 1);
    EXPECT_EQ(b.setDateCalls, 1);
    EXPECT_EQ(b.time.RTC_Hours, c.hrs);
    EXPECT_EQ(b.time.RTC_Minutes, c.min);
    EXPECT_EQ(b.time.RTC_Seconds, c.sec);
    EXPECT_EQ(b.time.RTC_H12, 0);
    EXPECT_EQ(b.date.RTC_Date, c.day);
    EXPECT_EQ(b.date.RTC_Month, c.mth);
    EXPECT_EQ(b.date.RTC_Year, c.yr);
    EXPECT_EQ(b.date.RTC_WeekDay, c.weekday);
}

// Values go to the clock truncated to a byte, and the year is stored as the year minus 2000. An
// empty or unparsable value reads as 0, and "+2" decodes to " 2", which parses as 2. Hence 1999
// gives 255, sec 300 gives 44 and min -1 gives 255. Of repeated fields the last exact name wins,
// so hrs is 2.
const RtcCase kRtcCases[] = {
    {"yr=2014&mth=12&day=14&hrs=13&min=5&sec=9", 13, 5, 9, 14, 12, 14, 1},
    {"hrs=7", 7, 0, 0, 0, 0, 0, 4},  // day 0, month 0 of 2000 go to the clock as they are
    {"yr=&mth=3&sec=x&day=+2", 0, 0, 0, 2, 3, 0, 5},
    {"yr=1999&sec=300&min=-1", 0, 255, 44, 0, 0, 255, 6},
    {"hrs=1&hrs=2&HRS=3&hrsx=4", 2, 0, 0, 0, 0, 0, 4},
    {"yr=99999999999999999999", 0, 0, 0, 0, 0, 47, 7},  // strtol saturates; (0xFF - 2000) & 0xFF
};
INSTANTIATE_TEST_SUITE_P(Form, Rtc, testing::ValuesIn(kRtcCases), caseIndex);

TEST(WebAppClock, WeekDayOfKnownDates) {
    struct Case {
        int y, m, d, weekday;
    };
    // The expected numbers run from Sunday as 1 to Saturday as 7: 14-Dec-2014 was a Sunday and
    // 1-Jan-2000 a Saturday.
    const Case cases[] = {{2014, 12, 14, 1}, {2000, 1, 1, 7}, {2024, 2, 29, 5},
                          {2099, 12, 31, 5}, {2023, 3, 1, 4}, {2016, 1, 31, 1}};
    for (const Case& c : cases) EXPECT_EQ(RTCweekDay(c.y, c.m, c.d), c.weekday) << c.y << "-" << c.m << "-" << c.d;
}

TEST_F(WebApp, DateLocalShowsTheClock) {
    struct Case {
        RTC_DateTypeDef date;
        RTC_TimeTypeDef time;
        const char* text;
    };
    // The date fields are weekday, month, day and year, and the time fields are hours, minutes,
    // seconds and H12. A weekday or month out of range shows "---", the year shows as 2000 plus
    // the stored value, and a field shows at least two digits, so 255 appears in full.
    const Case cases[] = {
        {{1, 12, 14, 14}, {13, 5, 9, 0}, "Sun, 14-Dec-2014  13:05:09"},
        {{7, 1, 1, 0}, {0, 0, 0, 0}, "Sat, 01-Jan-2000  00:00:00"},
        {{0, 0, 0, 0}, {23, 59, 59, 0}, "---, 00-----2000  23:59:59"},
        {{8, 13, 31, 99}, {0, 0, 0, 0}, "---, 31-----2099  00:00:00"},
        {{255, 255, 255, 255}, {255, 255, 255, 0}, "---, 255-----2255  255:255:255"},
    };
    for (const Case& c : cases) {
        bf::board().date = c.date;
        bf::board().time = c.time;
        SSIvarUpdate();
        EXPECT_STREQ(SSIgetVar("DATE_LOCAL"), c.text);
    }
}

/* ---- switches ---- */

TEST_F(WebApp, SwitchesFollowButtonsAndJoystick) {
    struct Case {
        int pin[3];
        int joystick;
        const char* expect;  // SW0 .. SW7, 1 = "ON"
    };
    // pin[0] high turns SW0 on, while pin[1] or pin[2] low turns SW1 or SW2 on. Joystick values 1
    // to 5 turn on SW3 to SW7, and 0 turns on none.
    const Case cases[] = {
        {{0, 1, 1}, 0, "00000000"}, {{1, 1, 1}, 0, "10000000"}, {{0, 0, 1}, 0, "01000000"},
        {{0, 1, 0}, 0, "00100000"}, {{0, 1, 1}, 1, "00010000"}, {{0, 1, 1}, 2, "00001000"},
        {{0, 1, 1}, 3, "00000100"}, {{0, 1, 1}, 4, "00000010"}, {{1, 0, 0}, 5, "11100001"},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) bf::board().pin[i] = c.pin[i];
        bf::board().joystick = c.joystick;
        // Cleared before each update, so the check below counts only this update's five joystick
        // reads.
        bf::board().joystickReads = 0;
        SSIvarUpdate();
        std::string got;
        for (int i = 0; i < 8; ++i) {
            const char* v = SSIgetVar(("SW" + std::to_string(i)).c_str());
            EXPECT_TRUE(strcmp(v, "ON") == 0 || strcmp(v, "OFF") == 0) << v;
            got += strcmp(v, "ON") == 0 ? '1' : '0';
        }
        EXPECT_EQ(got, c.expect);
        EXPECT_EQ(bf::board().joystickReads, 5);
        EXPECT_STREQ(SSIgetVar("SW8"), "--");
        EXPECT_STREQ(SSIgetVar("SW9"), "--");
    }
}

/* ---- the task table ---- */

struct Row {
    std::string name, state, stack;
    int prio;
};

std::vector<Row> taskRows(const std::string& table) {
    std::vector<Row> rows;
    // One row is a CR LF, a 15-character padded name, a 7-character state, a right-aligned 2-digit
    // level and a stack column of digits or "    N/A". Group 3 is the level and group 4 the stack.
    static const std::regex row("\r\n(.{15})(Ready  |Running|Suspend|Blocked)  ([ 0-9]{2}) ( {0,6}[0-9]+|    N/A)");
    for (std::sregex_iterator i(table.begin(), table.end(), row), end; i != end; ++i) {
        std::string name = (*i)[1];
        // Trailing padding is cut, so "LED 3" compares as it was created.
        name.erase(name.find_last_not_of(' ') + 1);
        rows.push_back({name, (*i)[2], (*i)[4], std::stoi((*i)[3])});
    }
    return rows;
}

void waitForSema(void) {
    // Waits, with -1 as the time-out, on a semaphore opened at count 0, so the task shows as
    // Blocked.
    SemaDesc* s = SEM__open("never", 0);
    SEMwait(s, -1);
}
void sleepLong(void) {
    // Sleeping in long steps keeps the task Blocked for the whole test.
    for (;;) TSKsleep(100000);
}

TEST_F(WebApp, TaskTableRowsByLevel) {
    TaskDesc* led3 = TSKcreate("LED 3", 3, 1024, blinker, 1);
    TSKcreate("Waiter", 2, 1024, waitForSema, 1);
    // Created with a last argument of 0, and listed as Suspend.
    TSKcreate("Dormant", 1, 1024, sleepLong, 0);
    TSKcreate("Sleeper", 3, 1024, sleepLong, 1);
    // Two ticks let the new tasks reach their wait or sleep before the table is taken.
    TSKsleep(2);
    get("/leds.cgi");  // suspends "LED 3"
    TSKsleep(60);

    // Filled with '#' so the terminator check shows that a NUL was really written.
    std::vector<char> out(4096, '#');
    char* end = WebPageRTOS(out.data(), static_cast<int>(out.size()));
    ASSERT_GT(end, out.data());
    ASSERT_EQ(*end, '\0');
    std::string table(out.data(), static_cast<size_t>(end - out.data()));
    EXPECT_EQ(table.rfind("<pre><br>Name            State  Prio  Stack<br>----------------------------------<br>", 0), 0u)
        << table;
    char tick[64];
    // The footer prints the tick count right-aligned in ten digits.
    snprintf(tick, sizeof tick, "RTOS Timer Tick %10u\n\n", static_cast<unsigned>(G_OStimCnt));
    EXPECT_NE(table.find(std::string("<br><br>----------------------------------\n\n") + tick), std::string::npos) << table;

    std::vector<Row> rows = taskRows(table);
    std::string seen;
    for (const Row& r : rows) seen += r.name + ":" + r.state + ":" + std::to_string(r.prio) + " ";
    // Levels in order; the row of every task is there once.
    ASSERT_EQ(rows.size(), 6u) << seen;
    // Rows come out by level, lowest number first, with Idle on the last level.
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1].prio, rows[i].prio) << seen;
    auto find = [&](const char* name) {
        for (const Row& r : rows)
            if (r.name == name) return r;
        ADD_FAILURE() << "no row " << name << " in " << seen;
        return Row{};
    };
    EXPECT_EQ(find("A&E").state, "Running");
    EXPECT_EQ(find("A&E").stack, "    N/A");
    EXPECT_EQ(find("Waiter").state, "Blocked");
    EXPECT_EQ(find("Dormant").state, "Suspend");
    EXPECT_EQ(find("Sleeper").state, "Blocked");
    EXPECT_EQ(find("LED 3").state, "Suspend");
    EXPECT_EQ(find("LED 3").prio, 3);
    EXPECT_EQ(rows.back().name, "Idle");
    EXPECT_EQ(rows.back().state, "Ready  ");
    EXPECT_EQ(rows.back().prio, OS_LEVELS - 1);
    // The stack column shows TSKstkChk with 0 for that task.
    EXPECT_EQ(std::stoi(find("LED 3").stack), TSKstkChk(led3, 0));
    EXPECT_GT(std::stoi(find("LED 3").stack), 0);

    get("/leds.cgi?led=4");
    TSKsleep(60);
    table.assign(out.data(), static_cast<size_t>(WebPageRTOS(out.data(), 4096) - out.data()));
    EXPECT_EQ(taskRows(table).size(), 6u);
    for (const Row& r : taskRows(table)) {
        if (r.name == "LED 3") {
            EXPECT_EQ(r.state, "Blocked");  // blinking: asleep between toggles
        }
    }
}

TEST_F(WebApp, TaskTableKeepsToItsRoom) {
    std::vector<char> full(4096);
    char* fullEnd = WebPageRTOS(full.data(), 4096);
    const std::string whole(full.data(), static_cast<size_t>(fullEnd - full.data()));
    // Room runs from 1 byte to one more than the full table.
    for (int room : {1, 2, 10, 60, 100, static_cast<int>(whole.size()), static_cast<int>(whole.size()) + 1}) {
        std::vector<char> out(static_cast<size_t>(room) + 16, '#');
        char* end = WebPageRTOS(out.data(), room);
        ASSERT_GE(end, out.data());
        // The terminator always falls inside the room, so room 1 gives an empty string.
        ASSERT_LE(end, out.data() + room - 1) << room;
        EXPECT_EQ(*end, '\0');
        // Whatever fits is a prefix of the full table.
        EXPECT_EQ(std::string(out.data(), static_cast<size_t>(end - out.data())), whole.substr(0, static_cast<size_t>(end - out.data())));
        // The 16 guard bytes after the room keep their '#', so nothing is written past it.
        for (size_t i = static_cast<size_t>(room); i < out.size(); ++i) ASSERT_EQ(out[i], '#') << "room " << room;
    }
}

/* ---- the page image ---- */

struct PageCase {
    const char* path;
    const char* status;
    const char* type;
};
// The order of this table is the order of the image's chain, and only the 404 page carries a
// non-200 status.
const PageCase kPages[] = {
    {"/TaskList.shtml", "HTTP/1.0 200 OK", "text/html"},   {"/Switches.shtml", "HTTP/1.0 200 OK", "text/html"},
    {"/RTC.shtml", "HTTP/1.0 200 OK", "text/html"},        {"/LED.shtml", "HTTP/1.0 200 OK", "text/html"},
    {"/LCD.shtml", "HTTP/1.0 200 OK", "text/html"},        {"/images/SW1.png", "HTTP/1.0 200 OK", "image/png"},
    {"/images/SW0.png", "HTTP/1.0 200 OK", "image/png"},   {"/images/logo.png", "HTTP/1.0 200 OK", "image/png"},
    {"/default.shtml", "HTTP/1.0 200 OK", "text/html"},    {"/404.html", "HTTP/1.0 404 File not found", "text/html"},
};

TEST(PageImage, ChainHoldsTheTenFilesInOrder) {
    const struct fsdata_file* f = G_PageImageRoot;
    for (const PageCase& c : kPages) {
        ASSERT_NE(f, nullptr) << c.path;
        const char* name = reinterpret_cast<const char*>(f->name);
        EXPECT_STREQ(name, c.path);
        // Each entry's name is NUL-terminated and its content starts right after that NUL.
        EXPECT_EQ(f->data, f->name + strlen(name) + 1) << c.path << ": the content follows the path's terminator";
        EXPECT_EQ(f->flags, 0);
        const std::string disk = fileText(c.path);
        ASSERT_FALSE(disk.empty()) << c.path;
        // The image holds the whole file from disk, header included, byte for byte.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->data), static_cast<size_t>(f->len)), disk) << c.path;
        f = f->next;
    }
    EXPECT_EQ(f, nullptr);
}

TEST(PageImage, ReadBackThroughTheFileInterface) {
    for (const PageCase& c : kPages) {
        struct fs_file* f = webfs::fs_open(c.path);
        ASSERT_NE(f, nullptr) << c.path;
        // fs_open leaves the position at the end, so the test rewinds before reading.
        EXPECT_EQ(f->index, f->len) << "the module leaves the position at the end";
        // A read at the end returns -1, not 0.
        EXPECT_EQ(webfs::fs_read(f, nullptr, 1), -1);
        f->index = 0;
        std::string got;
        char buf[333];
        int n;
        while ((n = webfs::fs_read(f, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        EXPECT_EQ(n, -1);
        EXPECT_EQ(got, fileText(c.path)) << c.path;
        webfs::fs_close(f);
    }
    EXPECT_EQ(webfs::fs_in_use(), 0);
    // Lookup is exact and case sensitive: a name without the leading slash, a folder, the root or
    // an empty name all fail.
    for (const char* missing : {"/led.shtml", "/LED.SHTML", "LED.shtml", "/images", "/default.html", "/", ""}) {
        EXPECT_EQ(webfs::fs_open(missing), nullptr) << missing;
    }
}

TEST(PageImage, TenFilesOpenAtOnce) {
    std::vector<struct fs_file*> open;
    for (int i = 0; i < WEBFS_FILES; ++i) {
        // The same file opened twice takes two entries.
        open.push_back(webfs::fs_open(kPages[i % 10].path));
        ASSERT_NE(open.back(), nullptr) << i;
    }
    // With every entry taken, one more open fails until a close frees an entry.
    EXPECT_EQ(webfs::fs_open("/404.html"), nullptr);
    webfs::fs_close(open[3]);
    EXPECT_NE(webfs::fs_open("/404.html"), nullptr);
}

TEST(PageSet, EveryFileCarriesItsHeader) {
    for (const PageCase& c : kPages) {
        const std::string f = fileText(c.path);
        // Every file starts with its status line, the Server line, its Content-type and a blank
        // line.
        const std::string head = std::string(c.status) + "\r\nServer: lwIP/pre-0.6 (http://savannah.nongnu.org/projects/lwip)\r\n" +
                                 "Content-type: " + c.type + "\r\n\r\n";
        ASSERT_EQ(f.compare(0, head.size(), head), 0) << c.path;
        const std::string body = f.substr(head.size());
        if (strcmp(c.type, "image/png") == 0) {
            ASSERT_GE(body.size(), 24u);
            EXPECT_EQ(body.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << c.path;
            auto be32 = [&](size_t at) {
                return static_cast<unsigned>(static_cast<unsigned char>(body[at])) << 24 |
                       static_cast<unsigned>(static_cast<unsigned char>(body[at + 1])) << 16 |
                       static_cast<unsigned>(static_cast<unsigned char>(body[at + 2])) << 8 |
                       static_cast<unsigned>(static_cast<unsigned char>(body[at + 3]));
            };
            const bool logo = strstr(c.path, "logo") != nullptr;
            // PNG keeps the image width at offset 16 and the height at offset 20 as big-endian
            // numbers, which makes the logo 671 by 162 and a switch icon 18 by 16.
            EXPECT_EQ(be32(16), logo ? 671u : 18u) << c.path;
            EXPECT_EQ(be32(20), logo ? 162u : 16u) << c.path;
        } else {
            // Every line end of a page is CR LF.
            for (size_t i = 0; i < f.size(); ++i) {
                if (f[i] == '\n') {
                    ASSERT_TRUE(i > 0 && f[i - 1] == '\r') << c.path << " offset " << i;
                }
            }
            EXPECT_NE(body.find("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\""), std::string::npos);
        }
        if (strstr(c.path, ".shtml") != nullptr) {
            // Each SSI page must fit the input buffer with room for its terminator.
            EXPECT_LT(f.size(), static_cast<size_t>(WEB_PAGE_IN_SIZE - 1)) << c.path;
        }
    }
}

/* ---- the pages as they expand ---- */

const char* const kSsiPages[] = {"/default.shtml", "/TaskList.shtml", "/Switches.shtml", "/RTC.shtml", "/LED.shtml",
                                 "/LCD.shtml"};

// The menu of each page: cells in order, without the page itself.
TEST_F(WebApp, MenusLinkEveryOtherPage) {
    struct Case {
        const char* path;
        const char* cells;
    };
    const Case cases[] = {
        {"/default.shtml", "Task List|LED Control|LCD Control|RTC Control|Switch Status|"},
        {"/TaskList.shtml", "Home Page|LED Control|LCD Control|RTC Control|Switch Status|"},
        {"/Switches.shtml", "Home Page|Task List|LED Control|LCD Control|RTC Control|"},
        {"/RTC.shtml", "Home Page|Task List|LED Control|LCD Control|Switch Status|"},
        {"/LED.shtml", "Home Page|Task List|LCD Control|RTC Control|Switch Status|"},
        {"/LCD.shtml", "Home Page|Task List|LED Control|RTC Control|Switch Status|"},
    };
    // Collects the link text of each menu cell in page order.
    static const std::regex cell("<td class=\"menu\"><a href=\"[^\"]+\">([^<]+)</a></td>");
    for (const Case& c : cases) {
        const std::string page = expandPage(c.path);
        std::string cells;
        for (std::sregex_iterator i(page.begin(), page.end(), cell), end; i != end; ++i) cells += (*i)[1].str() + "|";
        EXPECT_EQ(cells, c.cells) << c.path;
        // The expansion keeps the echo directive and puts the value right after it.
        EXPECT_NE(page.find("<!--#echo var=\"RTOS_ID\" -->Velkor Webserver Demo"), std::string::npos) << c.path;
        // The home page has no REMOTE_HOST echo.
        if (strcmp(c.path, "/default.shtml") != 0) {
            EXPECT_NE(page.find("<!--#echo var=\"REMOTE_HOST\" -->STM3220G"), std::string::npos) << c.path;
        }
    }
}

TEST_F(WebApp, RtcFeatureGoneWhenItsPageIsOff) {
    // SSIgetVar returns writable storage, so "NO" here turns off every branch that depends on this
    // flag.
    strcpy(SSIgetVar("SHOW_RTC_PAGE"), "NO");
    for (const char* path : kSsiPages) {
        const std::string page = expandPage(path);
        EXPECT_EQ(page.find("RTC Control</a>"), std::string::npos) << path;
        EXPECT_EQ(page.find("Webserver Time:"), std::string::npos) << path;
        EXPECT_EQ(page.find("<li>Real-time clock control and display"), std::string::npos) << path;
    }
    // The uptime line does not depend on the RTC flag and remains.
    EXPECT_NE(expandPage("/TaskList.shtml").find("System Uptime:&nbsp;<!--#echo var=\"UP_TIME\" -->00:00:"),
              std::string::npos);
}

TEST_F(WebApp, TimeLinesShowClockAndUptime) {
    bf::board().date = {1, 12, 14, 14};
    bf::board().time = {13, 5, 9, 0};
    for (const char* path : {"/TaskList.shtml", "/Switches.shtml"}) {
        const std::string page = expandPage(path);
        EXPECT_NE(page.find("Webserver Time:&nbsp;<!--#echo var=\"DATE_LOCAL\" -->Sun, 14-Dec-2014  13:05:09"),
                  std::string::npos)
            << path;
        EXPECT_NE(page.find("System Uptime:&nbsp;<!--#echo var=\"UP_TIME\" -->"), std::string::npos) << path;
        // These pages reload themselves every second.
        EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"1\">"), std::string::npos) << path;
    }
}

TEST_F(WebApp, TaskListPageHoldsTheTable) {
    const std::string page = expandPage("/TaskList.shtml");
    // The task table follows the exec directive that produced it.
    EXPECT_NE(page.find("<!--#exec cmd=\"$WebPageRTOS\" --><pre><br>Name            State  Prio  Stack"), std::string::npos);
    // At least the test task and Idle appear as rows.
    EXPECT_GE(taskRows(page).size(), 2u);
}

// The switch images of an expanded page: a dropped branch leaves none.
std::vector<std::string> switchImages(const std::string& page) {
    std::vector<std::string> imgs;
    // Each match captures SW0 for off or SW1 for on.
    static const std::regex img("<img src=\"/images/(SW[01])\\.png\">");
    for (std::sregex_iterator i(page.begin(), page.end(), img), end; i != end; ++i) imgs.push_back((*i)[1]);
    return imgs;
}

TEST_F(WebApp, SwitchPageShowsEachSwitch) {
    EXPECT_EQ(switchImages(expandPage("/Switches.shtml")), std::vector<std::string>(8, "SW0"));
    bf::board().pin[2] = 0;  // Key held
    bf::board().joystick = 5;  // up
    std::vector<std::string> expect(8, "SW0");
    // pin[2] low turns SW2 on and joystick 5 turns SW7 on, as in the Switches table.
    expect[2] = expect[7] = "SW1";
    EXPECT_EQ(switchImages(expandPage("/Switches.shtml")), expect);
}

TEST_F(WebApp, LedAndLcdForms) {
    const std::string led = expandPage("/LED.shtml");
    std::string boxes;
    static const std::regex box("<input value=\"([0-9])\" name=\"led\" type=\"checkbox\">LED([0-9])");
    for (std::sregex_iterator i(led.begin(), led.end(), box), end; i != end; ++i) boxes += (*i)[1].str() + (*i)[2].str() + " ";
    // Checkbox values 1 to 4 carry the labels LED1 to LED4, the same values that leds.cgi reads.
    EXPECT_EQ(boxes, "11 22 33 44 ");
    EXPECT_NE(led.find("<form style=\"font-family: Arial;\" method=\"get\" action=\"/leds.cgi\">"), std::string::npos);

    const std::string lcd = expandPage("/LCD.shtml");
    for (int i = 0; i < 10; ++i) {
        const std::string field = "Line " + std::to_string(i) + ": <input type=\"text\" name=\"line" + std::to_string(i) + "\">";
        EXPECT_NE(lcd.find(field), std::string::npos) << field;
    }
    EXPECT_NE(lcd.find("<form style=\"font-family: Arial;\" action=\"/lcd.cgi\" method=\"post\">"), std::string::npos);

    const std::string rtc = expandPage("/RTC.shtml");
    // The field names and sizes are the ones RTC_POST_Handler parses.
    for (const char* f : {"yr\" size=\"4\"", "mth\" size=\"2\"", "day\" size=\"2\"", "hrs\" size=\"2\"", "min\" size=\"2\"",
                          "sec\" size=\"2\""})
        EXPECT_NE(rtc.find(std::string("name=\"") + f), std::string::npos) << f;
    EXPECT_NE(rtc.find("<form action=\"/rtc.cgi\" method=\"post\">"), std::string::npos);
}

TEST_F(WebApp, HomePageNamesTheConfiguration) {
    struct Case {
        const char* demo;
        std::vector<std::string> items;
    };
    const std::string features = "LCD display control|On-board LED control|Real-time clock control and display|"
                                 "On-board switches status display|";
    const Case cases[] = {
        {"9", {"FatFS shell"}},
        {"10", {"Netconn with &quot;in-memory&quot; file system"}},
        {"11", {"BSD Socket with &quot;in-memory&quot; file system"}},
        {"13", {"BSD Socket with SD/MMC FAT file system"}},
        {"110", {"CMSIS 3.0 RTOS API", "Netconn with &quot;in-memory&quot; file system"}},
        {"112", {"CMSIS 3.0 RTOS API", "Netconn with SD/MMC FAT file system"}},
        {"113", {"CMSIS 3.0 RTOS API", "BSD Socket with SD/MMC FAT file system"}},
        {"7", {}},
    };
    // Each list item up to its closing tag, with no markup and no CR inside.
    static const std::regex item("<li>([^<\r]+)</li>");
    for (const Case& c : cases) {
        // The value chooses the items shown before the four fixed feature items; an unlisted value
        // such as 7 leaves only the features, and each value from 110 up puts the CMSIS item
        // first.
        strcpy(SSIgetVar("OS_DEMO"), c.demo);
        const std::string page = expandPage("/default.shtml");
        const size_t from = page.find("Current demonstration configuration is:");
        ASSERT_NE(from, std::string::npos);
        // The list runs from its heading to the next "</ul>".
        const std::string list = page.substr(from, page.find("</ul>", from) - from);
        std::string got;
        for (std::sregex_iterator i(list.begin(), list.end(), item), end; i != end; ++i) got += (*i)[1].str() + "|";
        std::string expect;
        for (const std::string& s : c.items) expect += s + "|";
        EXPECT_EQ(got, expect + features) << "OS_DEMO " << c.demo;
    }
    EXPECT_NE(expandPage("/default.shtml").find("<img src=\"images/logo.png\" width=\"270\""), std::string::npos);
}

TEST_F(WebApp, EveryPageFitsTheBuffersWithAFullTaskTable) {
    // Twelve long-named tasks make the task table about as large as the tests get it.
    for (int i = 0; i < 12; ++i) TSKcreate("A task with a very long name", 3, 1024, sleepLong, 1);
    TSKsleep(2);
    for (const char* path : kSsiPages) {
        const std::string page = expandPage(path);  // checks that it fits
        // Conditionals are balanced: the text after the last directive is there.
        EXPECT_EQ(page.substr(page.size() - 9), "</html>\r\n") << path;
    }
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    OSstart();
    // The tick handler is in its table entry before interrupts are enabled, so no tick arrives
    // without a handler.
    G_OSisrTbl[0] = TIMtick;
    OSintCtrl(1);
    return RUN_ALL_TESTS();
}
