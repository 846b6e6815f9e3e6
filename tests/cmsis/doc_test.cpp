// The millisecond table of docs/cortex-m3-port.md (under "A program on the
// CMSIS-RTOS layer") against the layer: every value the table lists, ends of ranges and all
// between, converts to the ticks it says and osDelay waits exactly those.
// Host only: it reads the page.
#include "cmsis_test.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kHeader = "| `ms` | ticks | the wait |";

// The table's rows: "| 3 to 7 | 1 | ...", "| 1, 2 | 0 | ...", "| 1000 | 200 | ...".
struct Row {
    long first, last, ticks;
};

int readRows(Row* rows, int capacity) {
    FILE* f = std::fopen(VELKOR_PORT_DOC, "r");
    if (f == nullptr) return -1;
    char line[512];
    bool inTable = false;
    int n = 0;
    while (n < capacity && std::fgets(line, sizeof line, f)) {
        if (!inTable) {
            inTable = std::strncmp(line, kHeader, std::strlen(kHeader)) == 0;
            continue;
        }
        if (line[0] != '|') break;
        if (line[1] == '-') continue;
        char* p = line + 1;
        Row r{};
        r.first = std::strtol(p, &p, 10);
        r.last = r.first;
        if (std::strncmp(p, " to ", 4) == 0)
            r.last = std::strtol(p + 4, &p, 10);
        else if (std::strncmp(p, ", ", 2) == 0)
            r.last = std::strtol(p + 2, &p, 10);
        if (std::strncmp(p, " | ", 3) != 0) break;
        r.ticks = std::strtol(p + 3, nullptr, 10);
        rows[n++] = r;
    }
    std::fclose(f);
    return n;
}

} // namespace

KT_SCENARIO(DocumentedMillisecondsAreTheLayersTicks) {
    Row rows[16];
    const int n = readRows(rows, 16);
    KT_TRUE(n >= 4);  // the page has the table
    for (int i = 0; i < n; ++i) {
        for (long ms = rows[i].first; ms <= rows[i].last; ++ms) {
            CT_ROW_EQ(ms, OSmsToTicks(static_cast<uint32_t>(ms)), rows[i].ticks);
            const int32_t t0 = ct::now();
            CT_ROW_EQ(ms, osDelay(static_cast<uint32_t>(ms)), osEventTimeout);
            CT_ROW_EQ(ms, ct::now() - t0, rows[i].ticks);
        }
    }
}
