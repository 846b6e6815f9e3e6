// The simulator's window on lwIP's own statistics (host builds only, where
// lwipopts.h switches them on): "lwip stats" on the control channel answers
// the pools, the heap and TCP's error counts as JSON, so that a test or a
// benchmark sees the stack's peak use and a leak without a debugger. The
// counters are read while the stack runs, one word at a time: a figure may be
// a moment old, never torn.
#include "lwip/memp.h"
#include "lwip/stats.h"

#include "sim/sim.h"

#include <string>

#if !LWIP_STATS || !MEMP_STATS || !MEM_STATS
#error "the host build keeps lwIP's statistics (lwipopts.h)"
#endif

namespace {

const char* const kPoolNames[] = {
#define LWIP_MEMPOOL(name, num, size, desc) #name,
#include "lwip/priv/memp_std.h"
};

template <typename T>
unsigned long load(const T& v) {
    return static_cast<unsigned long>(__atomic_load_n(&v, __ATOMIC_RELAXED));
}

void addUse(std::string& out, const char* name, const stats_mem& s) {
    out += "\"" + std::string(name) + "\":{\"used\":" + std::to_string(load(s.used)) +
           ",\"max\":" + std::to_string(load(s.max)) + ",\"avail\":" + std::to_string(load(s.avail)) +
           ",\"err\":" + std::to_string(load(s.err)) + "}";
}

bool statsCommand(void*, const sim::Words& args, std::string& reply) {
    if (args.size() != 1 || args[0] != "stats") {
        reply = "lwip: stats";
        return false;
    }
    std::string out = "{\"memp\":{";
    for (int i = 0; i < MEMP_MAX; ++i) {
        if (i > 0) out += ",";
        addUse(out, kPoolNames[i], *lwip_stats.memp[i]);
    }
    out += "},";
    addUse(out, "heap", lwip_stats.mem);
    out += ",\"tcp\":{\"memerr\":" + std::to_string(load(lwip_stats.tcp.memerr)) +
           ",\"drop\":" + std::to_string(load(lwip_stats.tcp.drop)) +
           ",\"err\":" + std::to_string(load(lwip_stats.tcp.err)) + "}}";
    reply = out;
    return true;
}

struct Registration {
    Registration() { sim::registerModel({"lwip", "stats", &statsCommand, nullptr}); }
} g_registration;

} // namespace
