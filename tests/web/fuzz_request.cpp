// Fuzz target: the whole request processing over a scripted connection and
// the in-memory store. The first byte sets the end of the connection (closed
// or timed out), the failing write and the store's letter case; the rest is
// the request, cut into segments at every 0xFF byte.
#include "fuzz_support.h"
#include "web_fakes.h"

#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (wf::setUp(), true);
    (void)ready;
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    wt::FakeConn c;
    c.endResult = (flags & 1) ? -1 : 0;
    c.failAfter = (flags & 2) ? static_cast<size_t>(flags >> 2) * 300 : static_cast<size_t>(-1);
    wt::store().caseless = (flags & 0x80) != 0;
    std::string seg;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF) {
            c.segments.push_back(seg);
            seg.clear();
        } else {
            seg.push_back(static_cast<char>(data[i]));
        }
    }
    c.segments.push_back(seg);
    wf::expectPairsIn(nullptr, reinterpret_cast<const char*>(UINTPTR_MAX));  // the request buffer is private
    c.serve();
    if (!c.closed || wt::store().open != 0) __builtin_trap();
    if (c.failedWrites > 1) __builtin_trap();
    return 0;
}
