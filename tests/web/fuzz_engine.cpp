// Fuzz target: the parameter parser through CGIprocess and POSTprocess, and
// the expander with output sizes from 1 byte to the server's buffer. The
// first byte picks the entry and the output size; the rest is the text.
#include "fuzz_support.h"

#include "CGI_SSI.h"
#include "WebServer.h"

#include <stdint.h>
#include <string.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (wf::setUp(), true);
    (void)ready;
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');
    char* begin = text.data();
    wf::expectPairsIn(begin, begin + text.size() - 1);
    switch (pick % 3) {
    case 0:
        CGIprocess(begin);
        break;
    case 1:
        POSTprocess("/p", begin);
        break;
    default: {
        // Exactly the size given, so that any write past it is caught.
        size_t outSize = (pick / 3) == 0 ? WEB_PAGE_OUT_SIZE : 1 + (pick / 3) * 97u;
        std::vector<char> out(outSize);
        int n = SSIexpand(out.data(), static_cast<int>(outSize), begin);
        if (n < 0 || static_cast<size_t>(n) >= outSize || out[static_cast<size_t>(n)] != '\0') __builtin_trap();
        break;
    }
    }
    return 0;
}
