// SSI variables, updaters and the page expander.
#include "web_fakes.h"

#include "CGI_SSI.h"
#include "Velkor.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Vars = std::vector<std::pair<const char*, const char*>>;

// Writes "[tasks]" and returns the end of what it wrote; when snprintf truncates (n >= room) it
// returns out + room - 1, the terminator. Example: room 4 writes "[ta", n is 7, and the result is
// out + 3.
char* writeTable(char* out, int room) {
    int n = snprintf(out, static_cast<size_t>(room), "[tasks]");
    return out + (n < room ? n : room - 1);
}

// Fills all the room it is given.
char* fillRoom(char* out, int room) {
    // Writes room - 1 'T's and a terminator, and returns a pointer to the terminator. With room 75
    // that is 74 'T's.
    memset(out, 'T', static_cast<size_t>(room - 1));
    out[room - 1] = '\0';
    return out + room - 1;
}

// Claims to have written far more than its room.
char* overclaim(char* out, int room) {
    // Writes only an empty string but reports an end 100 bytes past its room, so the expander has
    // to bound the result itself.
    out[0] = '\0';
    return out + room + 100;
}

// Every test starts from a reset engine with A = "1", EMPTY = "" and TABLE, a function variable
// run by exec.
class Ssi : public testing::Test {
protected:
    void SetUp() override {
        wt::resetEngine();
        SSInewVar("A", "1", nullptr);
        SSInewVar("EMPTY", "", nullptr);
        SSInewVar("TABLE", nullptr, writeTable);
    }

    // Gives SSIexpand a buffer 64 bytes longer than size, filled with '#'. It checks that the
    // returned length is within [0, size), that a terminator sits at that length, and that no
    // guard byte past size was touched.
    std::string expand(const std::string& page, int size = WEB_PAGE_OUT_SIZE) {
        std::vector<char> out(static_cast<size_t>(size) + 64, '#');
        int n = SSIexpand(out.data(), size, page.c_str());
        EXPECT_GE(n, 0);
        EXPECT_LT(n, size);
        EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
        for (size_t i = static_cast<size_t>(size); i < out.size(); ++i) {
            if (out[i] != '#') {
                ADD_FAILURE() << "written past the output at " << i;
                break;
            }
        }
        return std::string(out.data(), static_cast<size_t>(n));
    }
};

// Each case's vars are defined just before its page is expanded and stay defined for the cases
// after it, because the fixture is set up once for the whole table; later cases redefine SW0 and
// B, so the order of the table matters.
struct ExpandCase {
    const char* what;
    Vars vars;
    std::string page;
    std::string expected;
};

// Directive text is never removed: the expected outputs keep each directive whole and put its
// result right after it.
#define ECHO(v) "<!--#echo var=\"" v "\" -->"
#define IF(e) "<!--#if expr=\"" e "\" -->"
#define ELIF(e) "<!--#elif expr=\"" e "\" -->"
#define ELSE "<!--#else -->"
#define ENDIF "<!--#endif -->"

// When SW0 is neither ON nor OFF, both branches are dropped and only the directives in
// kSwitchDirectives are left between the brackets.
const std::string kSwitch = "[" IF("$SW0 = ON") "on" ELIF("$SW0 = OFF") "off" ENDIF "]";
const std::string kSwitchDirectives = IF("$SW0 = ON") ELIF("$SW0 = OFF") ENDIF;

// The cases show these rules. An unknown variable makes a whole if/elif/else chain false up to its
// endif. An inner if replaces the outer one rather than nesting. Comparisons are by bytes, so "10"
// < "9". Text after an if with no endif is dropped until a later directive.
const ExpandCase kCases[] = {
    {"plain text", {}, "<html>no directives</html>", "<html>no directives</html>"},
    {"echo", {}, "a" ECHO("A") "b", "a" ECHO("A") "1b"},
    {"echo $", {}, ECHO("$A"), ECHO("$A") "1"},
    {"echo braces", {}, ECHO("${A}") ECHO("{A}"), ECHO("${A}") "1" ECHO("{A}") "1"},
    {"echo unknown", {}, ECHO("NOPE") "x", ECHO("NOPE") "x"},
    {"echo lone brace", {}, ECHO("{") ECHO("${") ECHO("$") ECHO(""), ECHO("{") ECHO("${") ECHO("$") ECHO("")},
    {"echo without attribute", {}, "<!--#echo -->", "<!--#echo -->"},
    {"keyword is a prefix", {}, "<!--#echoes var=\"A\" -->", "<!--#echoes var=\"A\" -->1"},
    {"unknown keyword", {}, "<!--#bogus var=\"A\" -->", "<!--#bogus var=\"A\" -->"},
    {"switch ON", {{"SW0", "ON"}}, kSwitch, "[" IF("$SW0 = ON") "on" ELIF("$SW0 = OFF") ENDIF "]"},
    {"switch OFF", {{"SW0", "OFF"}}, kSwitch, "[" IF("$SW0 = ON") ELIF("$SW0 = OFF") "off" ENDIF "]"},
    {"switch --", {{"SW0", "--"}}, kSwitch, "[" + kSwitchDirectives + "]"},
    {"unknown variable drops to endif", {},
     IF("$NOPE = 1") "a" ELIF("$A = 1") "b" ELSE "c" ENDIF "d",
     IF("$NOPE = 1") ELIF("$A = 1") ELSE ENDIF "d"},
    {"else after false", {}, IF("$A = 2") "a" ELSE "b" ENDIF, IF("$A = 2") ELSE "b" ENDIF},
    {"else after true", {}, IF("$A = 1") "a" ELSE "b" ENDIF, IF("$A = 1") "a" ELSE ENDIF},
    {"elif after true", {}, IF("$A = 1") "a" ELIF("$A = 1") "b" ENDIF, IF("$A = 1") "a" ELIF("$A = 1") ENDIF},
    {"one operand, empty value", {}, IF("$EMPTY") "a" ENDIF, IF("$EMPTY") ENDIF},
    {"one operand, value", {}, IF("$A") "a" ENDIF, IF("$A") "a" ENDIF},
    {"one operand, nothing", {}, IF("") "a" ENDIF, IF("") ENDIF},
    {"== is no operator", {}, IF("$A == 1") "a" ENDIF, IF("$A == 1") ENDIF},
    {"=> is no operator", {}, IF("$A => 1") "a" ENDIF, IF("$A => 1") ENDIF},
    {"no operator", {}, IF("$A 1") "a" ENDIF, IF("$A 1") ENDIF},
    {"!=", {}, IF("$A != 2") "a" ENDIF, IF("$A != 2") "a" ENDIF},
    {"literal on the left", {}, IF("1 = $A") "a" ENDIF, IF("1 = $A") "a" ENDIF},
    {"two variables", {{"B", "1"}}, IF("$A = $B") "a" ENDIF, IF("$A = $B") "a" ENDIF},
    {"unknown on the right", {}, IF("$A = $NOPE") "a" ELSE "b" ENDIF, IF("$A = $NOPE") ELSE ENDIF},
    {"< in its usual sense", {}, IF("$A < 2") "a" ENDIF IF("$A < 0") "b" ENDIF,
     IF("$A < 2") "a" ENDIF IF("$A < 0") ENDIF},
    {"> in its usual sense", {}, IF("$A > 0") "a" ENDIF IF("$A > 2") "b" ENDIF,
     IF("$A > 0") "a" ENDIF IF("$A > 2") ENDIF},
    {"<= and >= hold for equal texts", {}, IF("$A <= 1") "a" ENDIF IF("$A >= 1") "b" ENDIF,
     IF("$A <= 1") "a" ENDIF IF("$A >= 1") "b" ENDIF},
    {"ordering is by bytes", {{"B", "10"}}, IF("$B < 9") "a" ENDIF, IF("$B < 9") "a" ENDIF},
    {"if without endif", {}, IF("$A = 2") "hidden" ECHO("A") "after",
     IF("$A = 2") ECHO("A") "after"},
    {"inner if replaces the outer", {}, IF("$A = 2") "a" IF("$A = 1") "b" ENDIF "c" ENDIF "d",
     IF("$A = 2") IF("$A = 1") "b" ENDIF "c" ENDIF "d"},
    {"exec", {}, "<!--#exec cmd=\"$TABLE\" -->x", "<!--#exec cmd=\"$TABLE\" -->[tasks]x"},
    {"exec braces", {}, "<!--#exec cmd=\"${TABLE}\" -->", "<!--#exec cmd=\"${TABLE}\" -->[tasks]"},
    {"exec without $", {}, "<!--#exec cmd=\"TABLE\" -->", "<!--#exec cmd=\"TABLE\" -->"},
    {"exec of a plain variable", {}, "<!--#exec cmd=\"$UP_TIME\" -->", "<!--#exec cmd=\"$UP_TIME\" -->"},
    {"exec in a dropped branch", {}, IF("$A = 2") "<!--#exec cmd=\"$TABLE\" -->" ENDIF,
     IF("$A = 2") "<!--#exec cmd=\"$TABLE\" -->" ENDIF},
    {"include", {}, "<!--#include virtual=\"/inc.txt\" -->.", "<!--#include virtual=\"/inc.txt\" -->INC."},
    {"include both", {}, "<!--#include virtual=\"/inc.txt\" file=\"/inc2.txt\" -->",
     "<!--#include virtual=\"/inc.txt\" file=\"/inc2.txt\" -->INCTWO"},
    {"include missing", {}, "<!--#include file=\"/none.txt\" -->", "<!--#include file=\"/none.txt\" -->"},
    {"include unsafe name", {}, "<!--#include file=\"/../inc.txt\" -->", "<!--#include file=\"/../inc.txt\" -->"},
    {"include SSI text unexpanded", {}, "<!--#include file=\"/inc.shtml\" -->",
     "<!--#include file=\"/inc.shtml\" -->" ECHO("A")},
    {"config, set, printenv, fsize, flastmod", {},
     "<!--#config timefmt=\"%y\" --><!--#set var=\"A\" value=\"2\" --><!--#printenv -->"
     "<!--#fsize file=\"/inc.txt\" --><!--#flastmod virtual=\"/inc.txt\" -->" ECHO("A"),
     "<!--#config timefmt=\"%y\" --><!--#set var=\"A\" value=\"2\" --><!--#printenv -->"
     "<!--#fsize file=\"/inc.txt\" --><!--#flastmod virtual=\"/inc.txt\" -->" ECHO("A") "1"},
    {"unclosed directive is text", {}, "a" ECHO("A") "b<!--#echo var=\"A\" c",
     "a" ECHO("A") "1b<!--#echo var=\"A\" c"},
    {"unclosed directive in a dropped branch", {}, IF("$A = 2") "x<!--#echo",
     IF("$A = 2") "x<!--#echo"},
    {"empty directive", {}, "<!--#-->x", "<!--#-->x"},
    {"attribute search stops at the end mark", {}, "<!--#echo -->x" ECHO("A"), "<!--#echo -->x" ECHO("A") "1"},
    {"expression search stops at the end mark", {}, "<!--#if -->a" ECHO("A") ENDIF,
     "<!--#if -->" ECHO("A") ENDIF},
    {"unclosed quote reads nothing", {}, "<!--#echo var=\"A -->", "<!--#echo var=\"A -->"},
    {"name longer than 31 names nothing", {{"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "long"}},
     ECHO("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234") ECHO("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"),
     ECHO("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234") "long" ECHO("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345")},
    {"long literal operand compared whole", {{"L", "0123456789012345678901234567890"}},
     IF("$L = 0123456789012345678901234567890") "a" ENDIF IF("$L = 01234567890123456789012345678901") "b" ENDIF,
     IF("$L = 0123456789012345678901234567890") "a" ENDIF IF("$L = 01234567890123456789012345678901") ENDIF},
};

// The files read by the include, fsize and flastmod cases live in the fake store. After each case,
// store().open must be back at 0, so every file the expander opens has been closed.
TEST_F(Ssi, ExpansionTable) {
    wt::store().files["/inc.txt"] = "INC";
    wt::store().files["/inc2.txt"] = "TWO";
    wt::store().files["/inc.shtml"] = ECHO("A");
    for (const ExpandCase& c : kCases) {
        for (const auto& [name, value] : c.vars) ASSERT_EQ(SSInewVar(name, value, nullptr), 0) << c.what;
        EXPECT_EQ(expand(c.page), c.expected) << c.what;
        EXPECT_EQ(wt::store().open, 0) << c.what;
    }
}

// The result counts the characters written without the terminator. Here "ab", the 21-character
// echo and "1" give 24. A null or empty page gives 0 and an empty string, and size 0 gives 0.
TEST_F(Ssi, ExpansionReturnsItsLength) {
    char out[64];
    EXPECT_EQ(SSIexpand(out, sizeof out, "ab" ECHO("A")), static_cast<int>(strlen("ab" ECHO("A") "1")));
    EXPECT_EQ(SSIexpand(out, sizeof out, ""), 0);
    EXPECT_EQ(SSIexpand(out, sizeof out, nullptr), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(SSIexpand(out, 0, "ab"), 0);
}

// Every way of adding text is held to the room given, terminator included.
TEST_F(Ssi, OutputNeverPassesItsSize) {
    SSInewVar("L", "0123456789012345678901234567890", nullptr);
    SSInewVar("FILL", nullptr, fillRoom);
    SSInewVar("OVER", nullptr, overclaim);
    wt::store().files["/big.txt"] = std::string(40000, 'i');

    // Each ECHO("L") is 21 characters of input and becomes 52 of output (21 + 31), so the page of
    // echoes is expected to be cut at exactly WEB_PAGE_OUT_SIZE - 1.
    std::string echoes;
    while (echoes.size() < WEB_PAGE_IN_SIZE - 1 - 21) echoes += ECHO("L");
    std::string r = expand(echoes);
    EXPECT_EQ(r.size(), static_cast<size_t>(WEB_PAGE_OUT_SIZE - 1));
    EXPECT_EQ(r.substr(0, 21 + 31), ECHO("L") "0123456789012345678901234567890");

    // Each page adds text a different way: a function variable that fills its room, one that
    // claims too much, an include of 40000 bytes, an include followed by an echo, and long plain
    // text followed by an echo.
    const std::string pages[] = {
        "<!--#exec cmd=\"$FILL\" -->tail",
        "<!--#exec cmd=\"$OVER\" -->tail",
        "<!--#include file=\"/big.txt\" -->tail",
        "<!--#include file=\"/big.txt\" -->" ECHO("L"),
        std::string(200, 'p') + ECHO("L"),
    };
    // The sizes start at 1, where only the terminator fits.
    for (int size : {1, 2, 30, 100, 257, 4096}) {
        for (const std::string& page : pages) {
            std::string got = expand(page, size);
            EXPECT_LE(got.size(), static_cast<size_t>(size - 1)) << page.substr(0, 30) << " in " << size;
        }
    }
    // With size 100, the 25-character directive leaves a room of 75 including the terminator, so
    // fillRoom adds 74 'T's.
    EXPECT_EQ(expand(pages[0], 100), std::string("<!--#exec cmd=\"$FILL\" -->") + std::string(99 - 25, 'T'));
    // A 40000-byte include stops at 4095 characters of a 4096-byte output.
    EXPECT_EQ(expand(pages[2], 4096).size(), 4095u);
    EXPECT_EQ(wt::store().open, 0);
}

// The room passed to a function variable is what is left, terminator included. The page is 35
// characters, so the hook sees 100 - 35 = 65.
TEST_F(Ssi, FunctionVariableGetsTheRoomLeft) {
    int seen = 0;
    wt::hooks().webPageRtos = [&](char* out, int room) {
        seen = room;
        return out;
    };
    char out[100];
    const char page[] = "abc<!--#exec cmd=\"$WebPageRTOS\" -->";
    EXPECT_EQ(SSIexpand(out, sizeof out, page), static_cast<int>(strlen(page)));
    EXPECT_EQ(seen, static_cast<int>(sizeof out - strlen(page)));
}

struct UpTimeCase {
    int32_t ticks;
    const char* text;
};

// The cases imply 200 ticks a second: 600 ticks is 3 s, and 199 ticks still shows 0 s. The hours
// wrap at 100, so 200 * 360000 shows 00:00:00 and 61 s past that shows 00:01:01.
TEST_F(Ssi, UpTimeFollowsTheTick) {
    const UpTimeCase cases[] = {
        {0, "00:00:00"},           {600, "00:00:03"},        {199, "00:00:00"},
        {200 * 3661, "01:01:01"},  {200 * 359999, "99:59:59"}, {200 * 360000, "00:00:00"},
        {200 * 360061, "00:01:01"},
    };
    for (const UpTimeCase& c : cases) {
        G_OStimCnt = c.ticks;
        SSIvarUpdate();
        EXPECT_STREQ(SSIgetVar("UP_TIME"), c.text) << c.ticks;
    }
    // The value is only refreshed by SSIvarUpdate, so the tick count is set first and the update
    // run before expanding.
    G_OStimCnt = 600;
    SSIvarUpdate();
    EXPECT_EQ(expand(ECHO("UP_TIME")), ECHO("UP_TIME") "00:00:03");
    EXPECT_EQ(expand(ECHO("${UP_TIME}")), ECHO("${UP_TIME}") "00:00:03");
}

TEST_F(Ssi, VariableTableHolds48) {
    int defined = 0;
    // Counts the slots the fixture and engine have already filled (non-empty Name), so that the
    // loop fills exactly the rest up to SSI_MAX_VARS.
    for (SSIvar& v : g_MyVars) defined += v.Name[0] != '\0';
    char name[16];
    for (int i = defined; i < SSI_MAX_VARS; ++i) {
        snprintf(name, sizeof name, "V%d", i);
        ASSERT_EQ(SSInewVar(name, "v", nullptr), 0);
    }
    testing::internal::CaptureStdout();
    // A definition past the limit returns -1, prints a message and stores nothing.
    EXPECT_EQ(SSInewVar("ONE_MORE", "x", nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Too many variables\n");
    EXPECT_EQ(SSIgetVar("ONE_MORE"), nullptr);

    // Redefining takes no slot and replaces value and function.
    EXPECT_EQ(SSInewVar("TABLE", "now plain", nullptr), 0);
    EXPECT_STREQ(SSIgetVar("TABLE"), "now plain");
    // Once TABLE is a plain value, exec adds nothing for it.
    EXPECT_EQ(expand("<!--#exec cmd=\"$TABLE\" -->"), "<!--#exec cmd=\"$TABLE\" -->");
}

// Names must be 1 to 31 characters; 32 are rejected. Values are cut to 31 characters. Lookup
// strips a leading "$" and the braces of "${...}".
TEST_F(Ssi, VariableNamesAndValuesAreBounded) {
    EXPECT_EQ(SSInewVar("", "x", nullptr), -1);
    EXPECT_EQ(SSInewVar(nullptr, "x", nullptr), -1);
    EXPECT_EQ(SSInewVar("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "x", nullptr), -1);  // 32 characters
    EXPECT_EQ(SSInewVar("V", "0123456789012345678901234567890123456789", nullptr), 0);
    EXPECT_STREQ(SSIgetVar("V"), "0123456789012345678901234567890");
    EXPECT_EQ(SSIgetVar(""), nullptr);
    EXPECT_EQ(SSIgetVar(nullptr), nullptr);
    EXPECT_EQ(SSIgetVar("{"), nullptr);
    EXPECT_EQ(SSIgetVar("${}"), nullptr);
    EXPECT_STREQ(SSIgetVar("${V}"), SSIgetVar("V"));
    EXPECT_EQ(SSIgetVar("{V"), nullptr);  // the last character is dropped as the "}"
}

TEST_F(Ssi, UpdatersRunInOrderAndAreLimited) {
    // Static, because the updaters are captureless lambdas turned into plain function pointers and
    // can reach no local.
    static std::string order;
    order.clear();
    SSInewUpdate([] { order += "a"; });
    SSInewUpdate([] { order += "b"; });
    for (int i = 2; i < SSI_MAX_UPDATERS; ++i) ASSERT_EQ(SSInewUpdate([] {}), 0);
    testing::internal::CaptureStdout();
    // The updater past SSI_MAX_UPDATERS is rejected with -1 and a message and never runs, so order
    // stays "ab".
    EXPECT_EQ(SSInewUpdate([] { order += "z"; }), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Too many SSI variable updaters");
    SSIvarUpdate();
    EXPECT_EQ(order, "ab");
}

} // namespace
