// Request processing over a scripted connection and the in-memory store.
#include "web_fakes.h"

#include "CGI_SSI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kNotFound = "HTTP/1.0 404 File not found\r\n\r\nnot found";
const std::string kLed = "HTTP/1.0 200 OK\r\n\r\nLEDs <!--#echo var=\"A\" -->";
const std::string kLedOut = "HTTP/1.0 200 OK\r\n\r\nLEDs <!--#echo var=\"A\" -->1";

std::vector<std::string> g_pairs;
int g_calls;

const char* recordTo(const char* page, int n, char* param[], char* value[]) {
    ++g_calls;
    g_pairs.clear();
    for (int i = 0; i < n; ++i) g_pairs.push_back(std::string(param[i]) + "=" + (value[i] ? value[i] : "(null)"));
    return page;
}

class Request : public testing::Test {
protected:
    void SetUp() override {
        wt::resetEngine();
        g_pairs.clear();
        g_calls = 0;
        SSInewVar("A", "1", nullptr);
        CGInewHandler("/leds.cgi", [](int n, char** p, char** v) { return recordTo("/LED.shtml", n, p, v); });
        POSTnewHandler("/lcd.cgi", [](int n, char** p, char** v) { return recordTo("/LCD.shtml", n, p, v); });
        POSTnewHandler("/bad.cgi", [](int n, char** p, char** v) { return recordTo("/missing.shtml", n, p, v); });
        auto& f = wt::store().files;
        f["/404.html"] = kNotFound;
        f["/default.shtml"] = "default <!--#echo var=\"A\" -->";
        f["/LED.shtml"] = kLed;
        f["/LCD.shtml"] = "lcd page";
        f["/a.txt"] = "HTTP/1.0 200 OK\r\n\r\nplain <!--#echo var=\"A\" -->";
        f["/x.stm.txt"] = "<!--#echo var=\"A\" -->";
        f["/empty.shtml"] = "";
        f["/../x"] = "escaped";
        f["0:x"] = "drive";
        f["\\x"] = "backslash";
    }

    // Serves one request given as segments; checks that every file was given
    // back and the connection closed.
    std::string serve(std::vector<std::string> segments, int endResult = 0) {
        wt::FakeConn c;
        c.segments = std::move(segments);
        c.endResult = endResult;
        std::string r = c.serve();
        EXPECT_TRUE(c.closed);
        EXPECT_EQ(wt::store().open, 0);
        last = c;
        return r;
    }
    wt::FakeConn last;
};

std::string post(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: b\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

struct GetCase {
    const char* request;
    std::string reply;
};

TEST_F(Request, GetTable) {
    const GetCase cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", "default <!--#echo var=\"A\" -->1"},
        {"GET /a.txt HTTP/1.1\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\nplain <!--#echo var=\"A\" -->"},
        {"GET    /a.txt HTTP/1.1\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\nplain <!--#echo var=\"A\" -->"},
        {"GET /a.txt", "HTTP/1.0 200 OK\r\n\r\nplain <!--#echo var=\"A\" -->"},  // no version, peer closes
        {"GET /x.stm.txt HTTP/1.0\r\n\r\n", "<!--#echo var=\"A\" -->1"},
        {"GET /leds.cgi?led=1&led=4 HTTP/1.1\r\n\r\n", kLedOut},
        {"GET /a.txt?x=1 HTTP/1.1\r\n\r\n", kNotFound},  // a query makes it no file, and no handler has it
        {"GET /nothing HTTP/1.1\r\n\r\n", kNotFound},
        {"GET /empty.shtml HTTP/1.1\r\n\r\n", kNotFound},  // an empty expansion
        {"HEAD / HTTP/1.1\r\n\r\n", kNotFound},
        {"PUT /a.txt HTTP/1.1\r\n\r\n", kNotFound},
        {"DELETE /a.txt HTTP/1.1\r\n\r\n", kNotFound},
        {"get /a.txt HTTP/1.1\r\n\r\n", kNotFound},
        {"GET/a.txt HTTP/1.1\r\n\r\n", kNotFound},
        {"BREW /pot HTTP/1.1\r\n\r\n", kNotFound},
        {"", kNotFound},  // the peer closed before sending anything
        {"GET /../x HTTP/1.1\r\n\r\n", kNotFound},
        {"GET 0:x HTTP/1.1\r\n\r\n", kNotFound},
        {"GET \\x HTTP/1.1\r\n\r\n", kNotFound},
        {"GET /a.txt\r\n\r\n", kNotFound},  // the URI ends only at a blank: "/a.txt\r\n\r\n" is no name
    };
    for (const GetCase& c : cases) {
        g_calls = 0;
        EXPECT_EQ(serve({c.request}), c.reply) << c.request;
    }
}

TEST_F(Request, DefaultHtmlIsPreferredAndSentUnchanged) {
    wt::store().files["/default.html"] = "static <!--#echo var=\"A\" -->";
    EXPECT_EQ(serve({"GET / HTTP/1.1\r\n\r\n"}), "static <!--#echo var=\"A\" -->");
}

TEST_F(Request, CgiGetsItsPairs) {
    serve({"GET /leds.cgi?led=2&led=4 HTTP/1.1\r\n\r\n"});
    EXPECT_EQ(g_pairs, (std::vector<std::string>{"led=2", "led=4"}));
    serve({"GET /leds.cgi HTTP/1.1\r\n\r\n"});
    EXPECT_EQ(g_calls, 2);
    EXPECT_TRUE(g_pairs.empty());
}

TEST_F(Request, PostTable) {
    struct Case {
        const char* what;
        std::vector<std::string> segments;
        std::string reply;
        std::vector<std::string> pairs;
    };
    const std::string head = "POST /lcd.cgi HTTP/1.1\r\nHost: b\r\nContent-Length: 15\r\n\r\n";
    const Case cases[] = {
        {"one segment", {post("/lcd.cgi", "line0=a&line2=b")}, "lcd page", {"line0=a", "line2=b"}},
        {"body in a second segment", {head, "line0=a&line2=b"}, "lcd page", {"line0=a", "line2=b"}},
        {"body in pieces", {head.substr(0, 20), head.substr(20), "line0=a", "&line2=b"}, "lcd page",
         {"line0=a", "line2=b"}},
        {"empty body", {post("/lcd.cgi", "")}, "lcd page", {}},
        {"lower-case length", {"POST /lcd.cgi HTTP/1.1\r\ncontent-length: 7\r\n\r\nline1=x"}, "lcd page", {"line1=x"}},
        {"no length", {"POST /lcd.cgi HTTP/1.1\r\nHost: b\r\n\r\nline0=a"}, kNotFound, {}},
        {"nothing after the URI", {"POST /lcd.cgi"}, kNotFound, {}},
        {"handler page missing", {post("/bad.cgi", "a=1")}, kNotFound, {"a=1"}},
        {"no such handler", {post("/none.cgi", "a=1")}, kNotFound, {}},
        {"POST never opens its name", {post("/a.txt", "a=1")}, kNotFound, {}},
    };
    for (const Case& c : cases) {
        g_pairs.clear();
        EXPECT_EQ(serve(c.segments), c.reply) << c.what;
        EXPECT_EQ(g_pairs, c.pairs) << c.what;
    }
}

// A body that stops short of its length (time-out) never reaches the handler.
TEST_F(Request, ShortBodyIsNotHandled) {
    const std::string head = "POST /lcd.cgi HTTP/1.1\r\nContent-Length: 15\r\n\r\n";
    EXPECT_EQ(serve({head, "line0=a"}, -1), kNotFound);
    EXPECT_EQ(g_calls, 0);
}

// The one read after the end is the drop poll before the close, made with
// its short time-out.
TEST_F(Request, ReaderStopsWhenTheRequestIsWhole) {
    serve({"GET /a.txt HTTP/1.1\r\n\r\n"});
    EXPECT_EQ(last.readsAfterEnd, 1);
    EXPECT_EQ(last.timeouts, (std::vector<int>{WEB_FIRST_BYTE_MS, WEB_DRAIN_POLL_MS}));
    serve({post("/lcd.cgi", "line0=a")});
    EXPECT_EQ(last.readsAfterEnd, 1);
    // What came after the declared body is dropped before the close.
    serve({post("/lcd.cgi", "line0=a") + "\r\n"});
    EXPECT_EQ(last.segments[0], "");
    EXPECT_EQ(g_pairs, std::vector<std::string>{"line0=a"});
    // A length that could never fit is not waited for.
    g_calls = 0;
    serve({"POST /lcd.cgi HTTP/1.1\r\nContent-Length: 9000\r\n\r\nline0=a", "more body"});
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(last.timeouts, (std::vector<int>{WEB_FIRST_BYTE_MS, WEB_DRAIN_TIMEOUT_MS}));  // only the drop read on
    EXPECT_EQ(last.segments[1], "");

}

TEST_F(Request, StalledRequestIsTakenAsItIs) {
    // The header never ends: the time-out ends the read and the text is served.
    EXPECT_EQ(serve({"GET /a.txt HTTP/1.1\r\nHost: b\r\n"}, -1), "HTTP/1.0 200 OK\r\n\r\nplain <!--#echo var=\"A\" -->");
}

// The head has its time from the accept, the body its own from the end of
// the head, and the first byte much less; the drop before the close has its
// own. Times are those of the scripted
// connection's clock, which only waits advance.
TEST_F(Request, RequestTimeIsBounded) {
    struct Case {
        const char* what;
        std::vector<std::string> segments;
        std::vector<unsigned> arrivals;
        std::string reply;
        unsigned doneBy;  // ms from the accept to the close
    };
    const std::string get = "GET /a.txt HTTP/1.1\r\n\r\n";
    const std::string aTxt = "HTTP/1.0 200 OK\r\n\r\nplain <!--#echo var=\"A\" -->";
    const std::string head = "POST /lcd.cgi HTTP/1.1\r\nContent-Length: 7\r\n\r\n";
    // A header line every second, for half a minute.
    std::vector<std::string> trickle{"GET /a.txt HTTP/1.1\r\n"};
    std::vector<unsigned> trickleAt{0};
    for (unsigned i = 1; i <= 30; ++i) {
        trickle.push_back("X-Slow: " + std::to_string(i) + "\r\n");
        trickleAt.push_back(i * 1000);
    }
    // After a request too long to take, a byte every 50 ms for 2.5 s.
    std::vector<std::string> dribble{"POST /lcd.cgi HTTP/1.1\r\nContent-Length: 9000\r\n\r\nline0=a"};
    std::vector<unsigned> dribbleAt{0};
    for (unsigned i = 1; i <= 50; ++i) {
        dribble.push_back("x");
        dribbleAt.push_back(i * 50);
    }
    const unsigned headEnd = WEB_HEAD_TIME_MS + WEB_DRAIN_TIME_MS;
    const unsigned bodyEnd = WEB_BODY_TIME_MS + WEB_DRAIN_TIME_MS;
    // The body's time runs from the end of the head, however late that was.
    const unsigned lateHead = WEB_HEAD_TIME_MS - 100;
    const Case cases[] = {
        {"silent peer", {get}, {1000}, "", WEB_FIRST_BYTE_MS},
        {"first byte just in time", {get}, {WEB_FIRST_BYTE_MS}, aTxt, WEB_FIRST_BYTE_MS + WEB_DRAIN_TIME_MS},
        {"trickled header is taken as it is", trickle, trickleAt, aTxt, headEnd},
        {"late body within the time", {head, "line0=a"}, {0, WEB_BODY_TIME_MS - 100}, "lcd page", bodyEnd},
        {"body after the time", {head, "line0=a"}, {0, WEB_BODY_TIME_MS + 100}, kNotFound, bodyEnd},
        {"late head, then its body in time", {"POST /lcd.cgi HTTP/1.1\r\n", "Content-Length: 7\r\n\r\n", "line0=a"},
         {0, lateHead, lateHead + WEB_BODY_TIME_MS - 100}, "lcd page", lateHead + bodyEnd},
        {"late head, then its body too late", {"POST /lcd.cgi HTTP/1.1\r\n", "Content-Length: 7\r\n\r\n", "line0=a"},
         {0, lateHead, lateHead + WEB_BODY_TIME_MS + 100}, kNotFound, lateHead + bodyEnd},
        {"dribble after the request", dribble, dribbleAt, kNotFound, WEB_DRAIN_TIME_MS},
    };
    for (const Case& c : cases) {
        wt::FakeConn conn;
        conn.segments = c.segments;
        conn.arrivals = c.arrivals;
        conn.endResult = -1;
        EXPECT_EQ(conn.serve(), c.reply) << c.what;
        EXPECT_TRUE(conn.closed) << c.what;
        EXPECT_LE(conn.nowMs, c.doneBy) << c.what;
        // A time-out of 0 would let the stack wait without limit.
        for (int t : conn.timeouts) EXPECT_GT(t, 0) << c.what;
    }
}

// The whole reply is written and its file given back before the close; the
// drop before it stops as soon as the client closes its side.
TEST_F(Request, ReplyIsWholeBeforeTheClose) {
    wt::FakeConn c;
    c.segments = {"POST /lcd.cgi HTTP/1.1\r\nContent-Length: 9000\r\n\r\nline0=a", "more body"};
    c.arrivals = {0, 80};
    c.endResult = 0;  // then the client closes its side
    const std::string reply = c.serve();
    EXPECT_EQ(reply.rfind("HTTP/1.0 404", 0), 0u) << reply;
    EXPECT_TRUE(c.closed);
    EXPECT_EQ(c.writtenAtClose, reply.size());
    EXPECT_EQ(c.filesOpenAtClose, 0);
    EXPECT_EQ(c.segments[1], "");  // dropped
    EXPECT_EQ(c.nowMs, 80u);

    // A client that is gone is not waited for.
    wt::FakeConn gone;
    gone.segments = {"GET /a.txt HTTP/1.1\r\n\r\n"};
    gone.failAfter = 0;
    gone.serve();
    EXPECT_EQ(gone.timeouts, (std::vector<int>{WEB_FIRST_BYTE_MS}));
    EXPECT_TRUE(gone.closed);
}

TEST_F(Request, ReadErrorBeforeAnyByteClosesWithoutReply) {
    EXPECT_EQ(serve({}, -1), "");
    EXPECT_EQ(last.writes, 0);
}

TEST_F(Request, OverlongRequestLooksAtTheFirst8191Bytes) {
    std::string r = "GET /a.txt HTTP/1.1\r\nX-Pad: " + std::string(9000, 'p') + "\r\n\r\n";
    EXPECT_EQ(serve({r}), "HTTP/1.0 200 OK\r\n\r\nplain <!--#echo var=\"A\" -->");
    // The rest is read and dropped before the close, with the short time-out.
    EXPECT_EQ(last.segments[0].size(), 0u);
    EXPECT_EQ(last.timeouts, (std::vector<int>{WEB_FIRST_BYTE_MS, WEB_DRAIN_TIMEOUT_MS}));

    // Dropping has its limit.
    const std::string huge = "GET /a.txt HTTP/1.1\r\nX-Pad: " + std::string(40000, 'p');
    serve({huge});
    EXPECT_EQ(last.segments[0].size(), huge.size() - (WEB_RQST_SIZE - 1) - WEB_DRAIN_MAX);

    // The URI itself is cut at 8191 bytes.
    std::string longName = "GET /" + std::string(9000, 'n');
    EXPECT_EQ(serve({longName}), kNotFound);
}

TEST_F(Request, LargestSsiPageIsExpandedWithMessage) {
    std::string page = "<!--#echo var=\"A\" -->";
    page += std::string(WEB_PAGE_IN_SIZE - 1 - page.size(), 'x');
    wt::store().files["/big.shtml"] = page;
    testing::internal::CaptureStdout();
    std::string r = serve({"GET /big.shtml HTTP/1.1\r\n\r\n"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "httpserver_netcomm: File too big for g_PageInBuf\n");
    EXPECT_EQ(r.size(), page.size() + 1);
    EXPECT_EQ(r.substr(0, 22), "<!--#echo var=\"A\" -->1");
    EXPECT_EQ(last.writes, 1);

    // One byte more is cut to the buffer.
    wt::store().files["/big.shtml"] = page + "END";
    testing::internal::CaptureStdout();
    r = serve({"GET /big.shtml HTTP/1.1\r\n\r\n"});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.size(), page.size() + 1);

    wt::store().files["/big.shtml"] = page.substr(1);
    testing::internal::CaptureStdout();
    serve({"GET /big.shtml HTTP/1.1\r\n\r\n"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Request, LargeFilesGoInPiecesAndStopAtTheFirstFailedWrite) {
    std::string big(40000, 'b');
    wt::store().files["/big.bin"] = big;
    EXPECT_EQ(serve({"GET /big.bin HTTP/1.1\r\n\r\n"}), big);
    EXPECT_EQ(last.writes, 3);  // 16384 + 16384 + 7232

    wt::FakeConn c;
    c.segments = {"GET /big.bin HTTP/1.1\r\n\r\n"};
    c.failAfter = 0;
    c.serve();
    EXPECT_EQ(c.writes, 1);
    EXPECT_TRUE(c.closed);
    EXPECT_EQ(wt::store().open, 0);
}

TEST_F(Request, MissingNotFoundPageSendsNothing) {
    wt::store().files.erase("/404.html");
    EXPECT_EQ(serve({"GET /nothing HTTP/1.1\r\n\r\n"}), "");
}

TEST_F(Request, CaselessStoreMarksSsiPagesCaselessly) {
    wt::store().files["/PAGE.SHTML"] = "<!--#echo var=\"A\" -->";
    EXPECT_EQ(serve({"GET /PAGE.SHTML HTTP/1.1\r\n\r\n"}), "<!--#echo var=\"A\" -->");
    wt::store().caseless = true;
    EXPECT_EQ(serve({"GET /PAGE.SHTML HTTP/1.1\r\n\r\n"}), "<!--#echo var=\"A\" -->1");
    EXPECT_EQ(serve({"GET /Page.Stm.TXT HTTP/1.1\r\n\r\n"}), kNotFound);
    wt::store().files["/page.stm.txt"] = "<!--#echo var=\"A\" -->";
    EXPECT_EQ(serve({"GET /Page.Stm.TXT HTTP/1.1\r\n\r\n"}), "<!--#echo var=\"A\" -->1");
}

// A file opened by another name of it (FAT's 8.3 alias) is an SSI page when
// its own name says so, whatever the alias holds.
TEST_F(Request, SsiIsDecidedByTheFileOwnName) {
    wt::store().caseless = true;
    wt::store().files["/TaskList.shtml"] = "<!--#echo var=\"A\" -->";
    wt::store().aliases["/TASKLI~1.SHT"] = "/TaskList.shtml";
    wt::store().aliases["/X~1.SHT"] = "/a.txt";
    EXPECT_EQ(serve({"GET /TASKLI~1.SHT HTTP/1.1\r\n\r\n"}), "<!--#echo var=\"A\" -->1");
    EXPECT_EQ(serve({"GET /taskli~1.sht HTTP/1.1\r\n\r\n"}), "<!--#echo var=\"A\" -->1");
    EXPECT_EQ(serve({"GET /X~1.SHT HTTP/1.1\r\n\r\n"}), "HTTP/1.0 200 OK\r\n\r\nplain <!--#echo var=\"A\" -->");
}

// No sequence of requests can use up the store's open-file entries.
TEST_F(Request, EveryPathGivesItsFilesBack) {
    wt::store().maxOpen = 2;  // the page and one include at a time
    wt::store().files["/inc.shtml"] = "<!--#include file=\"/a.txt\" -->";
    const char* requests[] = {
        "GET / HTTP/1.1\r\n\r\n", "GET /inc.shtml HTTP/1.1\r\n\r\n", "GET /empty.shtml HTTP/1.1\r\n\r\n",
        "GET /nothing HTTP/1.1\r\n\r\n", "HEAD / HTTP/1.1\r\n\r\n",
    };
    for (int round = 0; round < 12; ++round) {
        for (const char* r : requests) serve({r});
    }
    EXPECT_EQ(serve({"GET /inc.shtml HTTP/1.1\r\n\r\n"}),
              "<!--#include file=\"/a.txt\" -->HTTP/1.0 200 OK\r\n\r\nplain <!--#echo var=\"A\" -->");
}

} // namespace
