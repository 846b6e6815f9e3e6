// Stand-ins for the kernel (the fuzz targets run without one) and the shared
// engine set-up.
#include "fuzz_support.h"

#include "web_fakes.h"

#include "CGI_SSI.h"
#include "Velkor.h"
#include "WebConsole.h"

#include <string.h>

extern "C" {
// The kernel's tick counter and console lock are defined here with no effect, so the engine links
// and runs without a kernel.
volatile int32_t G_OStimCnt;
void WEBconsoleLock(void) {}
void WEBconsoleUnlock(void) {}
}

namespace {

// Bounds, inclusive at both ends, that handler pairs are checked against; the request target sets
// them to null and UINTPTR_MAX, which leaves only the pair count checked.
const char* g_begin;
const char* g_end;

void checkPairs(int n, char* param[], char* value[]) {
    if (n < 0 || n > CGI_MAX_PARAMS) __builtin_trap();
    for (int i = 0; i < n; ++i) {
        const char* p = param[i];
        // Each name and each non-null value, up to its terminator, must fall inside the bounds; a
        // terminator exactly at g_end still passes.
        if (p < g_begin || p + strlen(p) > g_end) __builtin_trap();
        if (value[i] != nullptr && (value[i] < g_begin || value[i] + strlen(value[i]) > g_end)) __builtin_trap();
    }
}

const char* handler(int n, char* param[], char* value[]) {
    checkPairs(n, param, value);
    // A first value starting with 'n' returns null and so reaches the no-page path; anything else
    // leads to a page that includes the 20000-byte file.
    return n > 0 && value[0] != nullptr && value[0][0] == 'n' ? nullptr : "/page.shtml";
}

char* fill(char* out, int room) {
    // Writes at most 5000 bytes and keeps one byte of room for the terminator: room 100 gives 99
    // 'f's, room 9000 gives 5000.
    size_t n = static_cast<size_t>(room - 1) < 5000 ? static_cast<size_t>(room - 1) : 5000;
    memset(out, 'f', n);
    out[n] = '\0';
    return out + n;
}

} // namespace

void wf::expectPairsIn(const char* begin, const char* end) {
    g_begin = begin;
    g_end = end;
}

void wf::setUp() {
    wt::resetEngine();
    wt::hooks().webPageRtos = fill;
    // Each handler is registered twice under one name, so duplicate names are exercised too.
    CGInewHandler("/c", handler);
    CGInewHandler("/c", handler);
    POSTnewHandler("/p", handler);
    POSTnewHandler("/p", handler);
    SSInewVar("A", "1", nullptr);
    SSInewVar("EMPTY", "", nullptr);
    SSInewVar("L", "0123456789012345678901234567890", nullptr);
    SSInewVar("SW0", "ON", nullptr);
    // FN has no text, only the fill function, which default.shtml calls through its exec.
    SSInewVar("FN", nullptr, fill);
    auto& f = wt::store().files;
    f["/inc.txt"] = std::string(300, 'i');
    f["/big.txt"] = std::string(20000, 'b');
    f["/404.html"] = "HTTP/1.0 404 File not found\r\n\r\nnot found";
    f["/default.shtml"] = "<!--#echo var=\"A\" --><!--#exec cmd=\"$FN\" -->";
    f["/page.shtml"] = "<!--#if expr=\"$SW0 = ON\" -->on<!--#include file=\"/big.txt\" --><!--#endif -->";
    f["/a.txt"] = std::string(40000, 'a');
}
