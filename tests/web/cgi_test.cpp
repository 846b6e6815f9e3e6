// CGI and POST registries and the parameter parser.
#include "web_fakes.h"

#include "CGI_SSI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a handler saw: "name=value" per pair, "name" alone for a null value.
std::vector<std::string> g_seen;
// Counts handler calls across one request, so a path whose first handler declines shows 2.
int g_calls;

// A null value yields the name alone, so "b" (no '=') differs from "b=" (an empty value).
std::vector<std::string> pairs(int n, char* param[], char* value[]) {
    std::vector<std::string> r;
    for (int i = 0; i < n; ++i) r.push_back(value[i] ? std::string(param[i]) + "=" + value[i] : std::string(param[i]));
    return r;
}

// Accepts by returning a page name. declines below returns null, which per these tests lets the
// next handler of the same path run.
const char* recordPage(int n, char* param[], char* value[]) {
    ++g_calls;
    g_seen = pairs(n, param, value);
    return "/page.shtml";
}

const char* declines(int n, char* param[], char* value[]) {
    ++g_calls;
    g_seen = pairs(n, param, value);
    return nullptr;
}

// Resets the engine and both records before each test, so registrations and calls from one test
// never reach the next.
class Registry : public testing::Test {
protected:
    void SetUp() override {
        wt::resetEngine();
        g_seen.clear();
        g_calls = 0;
    }
};

// A POST request's text after the request path, with its body.
std::string postRest(const std::string& body, const std::string& lengthLine) {
    // CRLF header lines, a blank line, then the body. The length line sits between Host and
    // Accept, so it is never the first header.
    return "HTTP/1.1\r\nHost: board\r\n" + lengthLine + "\r\nAccept: */*\r\n\r\n" + body;
}

// Declares exactly the body's byte count.
std::string postRest(const std::string& body) {
    return postRest(body, "Content-Length: " + std::to_string(body.size()));
}

struct ParseCase {
    const char* body;
    std::vector<std::string> pairs;
};

// A trailing '&' adds a pair with an empty name and no value. In the eleven-pair case only the
// first ten arrive, so the parser keeps at most ten.
const ParseCase kParseCases[] = {
    {"a=1&b", {"a=1", "b"}},
    {"a=1&", {"a=1", ""}},
    {"=x", {"=x"}},
    {"x=a+b%21&y=%41", {"x=a b!", "y=A"}},
    {"a=x y&b=z", {"a=x y", "b=z"}},   // only the last pair is cut at a blank
    {"a=1&b=x y", {"a=1", "b=x"}},
    {"v=ab%00cd", {"v=ab"}},            // a decoded zero ends the value
    {"a%3Db=c", {"a=b=c"}},             // decoding comes after the split
    {"a0=0&a1=1&a2=2&a3=3&a4=4&a5=5&a6=6&a7=7&a8=8&a9=9&a10=10",
     {"a0=0", "a1=1", "a2=2", "a3=3", "a4=4", "a5=5", "a6=6", "a7=7", "a8=8", "a9=9"}},
    // "%" without two hex digits stays as it is
    {"v=50%", {"v=50%"}},
    {"v=%4", {"v=%4"}},
    {"v=%4g", {"v=%4g"}},
    {"v=%%41", {"v=%A"}},
    {"v=%2+", {"v=%2 "}},
    {"%=%", {"%=%"}},
    {"v=%7e%7E", {"v=~~"}},
};

TEST_F(Registry, PostBodiesParseIntoPairs) {
    POSTnewHandler("/f.cgi", recordPage);
    for (const ParseCase& c : kParseCases) {
        std::string rest = postRest(c.body);
        // recordPage overwrites g_seen, so the clear only matters if a case is not dispatched at
        // all.
        g_seen.clear();
        EXPECT_STREQ(POSTprocess("/f.cgi", rest.data()), "/page.shtml") << c.body;
        EXPECT_EQ(g_seen, c.pairs) << c.body;
    }
}

// g_seen is preset to "not called" so that a request which never reaches the handler fails, rather
// than matching a case's empty list. A bare path and a bare '?' still call the handler, with zero
// pairs.
TEST_F(Registry, GetQueriesParseIntoPairs) {
    CGInewHandler("/leds.cgi", recordPage);
    struct Case {
        const char* path;
        std::vector<std::string> pairs;
    } cases[] = {
        {"/leds.cgi", {}},
        {"/leds.cgi?", {}},
        {"/leds.cgi?led=2&led=4", {"led=2", "led=4"}},
        {"/leds.cgi?a=x y&b=z", {"a=x"}},  // the path is cut at its first blank
        {"/leds.cgi?x=a+b%21&y=%41", {"x=a b!", "y=A"}},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        g_seen = {"not called"};
        EXPECT_STREQ(CGIprocess(path.data()), "/page.shtml") << c.path;
        EXPECT_EQ(g_seen, c.pairs) << c.path;
    }
}

// A path no handler matches gives null and stays byte for byte as it was, blank and query
// included.
TEST_F(Registry, UnmatchedCgiPathIsPutBack) {
    CGInewHandler("/leds.cgi", recordPage);
    std::string path = "/LED.shtml?led=1 HTTP/1.1";
    EXPECT_EQ(CGIprocess(path.data()), nullptr);
    EXPECT_EQ(path, "/LED.shtml?led=1 HTTP/1.1");
    EXPECT_EQ(g_calls, 0);
}

// With nothing registered, both entries give null and the path text is unchanged.
TEST_F(Registry, NoHandlersLeaveThePathUntouched) {
    std::string path = "/x?a=1 b";
    EXPECT_EQ(CGIprocess(path.data()), nullptr);
    EXPECT_EQ(path, "/x?a=1 b");
    std::string rest = postRest("a=1");
    EXPECT_EQ(POSTprocess("/x", rest.data()), nullptr);
}

// The second entry of a path runs only when the first declines, and sees the
// pairs of the one parse: "%2541" decoded twice would read "A".
TEST_F(Registry, TwoHandlersOnOnePathShareOneParse) {
    POSTnewHandler("/lcd.cgi", declines);
    POSTnewHandler("/lcd.cgi", recordPage);
    std::string rest = postRest("line0=%2541");
    EXPECT_STREQ(POSTprocess("/lcd.cgi", rest.data()), "/page.shtml");
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(g_seen, std::vector<std::string>{"line0=%41"});

    CGInewHandler("/leds.cgi", declines);
    CGInewHandler("/leds.cgi", recordPage);
    // Restarts the count so the 2 below covers only the GET request.
    g_calls = 0;
    std::string path = "/leds.cgi?led=%2541";
    EXPECT_STREQ(CGIprocess(path.data()), "/page.shtml");
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(g_seen, std::vector<std::string>{"led=%41"});
}

// The lone declining handler runs once, and then the request gives null.
TEST_F(Registry, AllDecliningGivesNull) {
    POSTnewHandler("/lcd.cgi", declines);
    std::string rest = postRest("line0=a");
    EXPECT_EQ(POSTprocess("/lcd.cgi", rest.data()), nullptr);
    EXPECT_EQ(g_calls, 1);
}

struct FramingCase {
    const char* what;
    std::string rest;
    bool handled;
    std::vector<std::string> pairs;
};

// A declared length shorter than the body cuts it: 7 bytes leave "line0=a", 5 leave the bare name
// "line0", and 0 calls the handler with no pairs. The key must start a line but is matched in any
// case. The value takes blanks, a tab or CR around its digits but nothing else, and must not
// exceed what arrived. The headers must end with a blank line, and bare LF line ends are accepted.
TEST_F(Registry, PostBodyFraming) {
    POSTnewHandler("/lcd.cgi", recordPage);
    const FramingCase cases[] = {
        {"declared 7 of 12", postRest("line0=abcdef", "Content-Length: 7"), true, {"line0=a"}},
        {"declared 5 of 12", postRest("line0=abcdef", "Content-Length: 5"), true, {"line0"}},
        {"declared 0", postRest("line0=abcdef", "Content-Length: 0"), true, {}},
        {"lower case key", postRest("line0=ab", "content-length: 8"), true, {"line0=ab"}},
        {"mixed case, blanks", postRest("line0=ab", "CONTENT-length:\t 8 \r"), true, {"line0=ab"}},
        {"no length", postRest("line0=ab", "X-Other: 1"), false, {}},
        {"key not at line start", postRest("line0=ab", "X-Content-Length: 8"), false, {}},
        {"negative", postRest("line0=ab", "Content-Length: -1"), false, {}},
        {"no digits", postRest("line0=ab", "Content-Length: ab"), false, {}},
        {"trailing junk", postRest("line0=ab", "Content-Length: 8x"), false, {}},
        {"more than arrived", postRest("line0=ab", "Content-Length: 9"), false, {}},
        {"absurd", postRest("line0=ab", "Content-Length: 99999999999999999999"), false, {}},
        {"header not ended", "HTTP/1.1\r\nContent-Length: 3\r\nHost: b", false, {}},
        {"length only in the body", "HTTP/1.1\r\nHost: b\r\n\r\nContent-Length: 3\r\n", false, {}},
        {"LF line ends", "HTTP/1.1\nContent-Length: 3\n\na=1", true, {"a=1"}},
    };
    for (const FramingCase& c : cases) {
        std::string rest = c.rest;
        // Cleared per case, so a refused case must show zero calls and no pairs.
        g_seen = {};
        g_calls = 0;
        const char* page = POSTprocess("/lcd.cgi", rest.data());
        EXPECT_EQ(page != nullptr, c.handled) << c.what;
        EXPECT_EQ(g_calls, c.handled ? 1 : 0) << c.what;
        EXPECT_EQ(g_seen, c.pairs) << c.what;
    }
}

// The registered path must match whole; a query after it makes POSTprocess miss.
TEST_F(Registry, PostPathIsComparedWhole) {
    POSTnewHandler("/lcd.cgi", recordPage);
    std::string rest = postRest("line0=a");
    EXPECT_EQ(POSTprocess("/lcd.cgi?x", rest.data()), nullptr);
    EXPECT_EQ(g_calls, 0);
}

// Each table takes CGI_MAX_HANDLERS entries and returns their indices 0, 1, and so on. The next
// registration gives -1, prints one line and leaves the count at the maximum.
TEST_F(Registry, NinthHandlerIsRefusedWithMessage) {
    for (int i = 0; i < CGI_MAX_HANDLERS; ++i) {
        EXPECT_EQ(CGInewHandler("/c", recordPage), i);
        EXPECT_EQ(POSTnewHandler("/p", recordPage), i);
    }
    // Capture covers only the two refusals, so the captured text is exactly their two messages.
    testing::internal::CaptureStdout();
    EXPECT_EQ(CGInewHandler("/c9", recordPage), -1);
    EXPECT_EQ(POSTnewHandler("/p9", recordPage), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Too many CGI attached\nToo many POST attached\n");
    EXPECT_EQ(g_nCGIspec, CGI_MAX_HANDLERS);
    EXPECT_EQ(g_nPOSTspec, CGI_MAX_HANDLERS);
}

// Stale state is registered first so the test can show WebServerInit empties the CGI, POST and
// SSI-update tables and drops variables. It runs the hooks in the order CGI, POST, SSI and then
// sets UP_TIME to "00:00:00" and WebPageRTOS to an empty string.
TEST_F(Registry, InitResetsTablesAndCallsHooksInOrder) {
    CGInewHandler("/c", recordPage);
    SSInewUpdate([] {});
    std::string order;
    wt::hooks().cgiInit = [&] { order += "C"; };
    wt::hooks().postInit = [&] { order += "P"; };
    wt::hooks().ssiInit = [&] { order += "S"; };
    SSInewVar("STALE", "x", nullptr);
    WebServerInit();
    EXPECT_EQ(order, "CPS");
    EXPECT_EQ(g_nCGIspec, 0);
    EXPECT_EQ(g_nPOSTspec, 0);
    EXPECT_EQ(g_nSSIupd, 0);
    EXPECT_EQ(SSIgetVar("STALE"), nullptr);
    EXPECT_STREQ(SSIgetVar("UP_TIME"), "00:00:00");
    // A missing variable ends the test here, so the next line compares only a present value.
    ASSERT_NE(SSIgetVar("WebPageRTOS"), nullptr);
    EXPECT_STREQ(SSIgetVar("WebPageRTOS"), "");
}

// Only names starting with '/' pass. A ".." step, a ':' anywhere, a backslash, or a control byte
// including 0x7f makes a name unsafe, as do an empty name and null. Dots elsewhere, as in
// "/a.b.c", are allowed.
TEST(PageNames, OnlyPlainAbsoluteNamesAreSafe) {
    struct Case {
        const char* name;
        int safe;
    } cases[] = {
        {"/default.shtml", 1}, {"/images/logo.png", 1}, {"/a.b.c", 1},  {"/", 1},
        {"", 0},               {"default.shtml", 0},    {"/../x", 0},   {"/a/../../b", 0},
        {"/..", 0},            {"0:x", 0},              {"0:/x", 0},    {"/0:x", 0},
        {"\\x", 0},            {"/a\\b", 0},            {"/a\tb", 0},   {"/a\r\n", 0},
        {"/a\x7f", 0},         {"/a\x01", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PageNameSafe(c.name), c.safe) << c.name;
    EXPECT_EQ(PageNameSafe(nullptr), 0);
}

} // namespace
