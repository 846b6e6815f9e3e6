// A host program whose tasks wait on one object of every kind, named and
// unnamed, for tools/kernel-state to tell apart. It prints "ready" once all
// of them wait, then stays as it is until it is killed.
#include "Velkor.h"
#include "VelkorHost.h"

#include <cstdio>

extern "C" void IdleTask(void) {
    for (;;) OShostWaitForInterrupt();
}
extern "C" void TIMcallBack(void) {}

namespace {
SemaDesc* g_door;
SemaDesc* g_anon;
SemaDesc* g_lock;
MboxDesc* g_box;
MboxDesc* g_mail;
constexpr int32_t kStack = 4096;
} // namespace

int main() {
    OSstart();
    g_door = SEM__open("door", 0);
    g_anon = SEM__open(nullptr, 0);
    g_lock = SEM__open("lock", 1);
    g_box = MBX__open(nullptr, 2);
    g_mail = MBX__open("mail", 1);
    TSKcreate("door", 1, kStack, [] { SEMwait(g_door, -1); }, 1);
    TSKcreate("anon", 1, kStack, [] { SEMwait(g_anon, -1); }, 1);
    TSKcreate("holder", 1, kStack, [] {
        MTXlock(g_lock, -1);
        TSKsleep(-1);
    }, 1);
    TSKcreate("locker", 2, kStack, [] { MTXlock(g_lock, -1); }, 1);
    TSKcreate("reader", 1, kStack, [] {
        intptr_t message;
        MBXget(g_box, &message, -1);
    }, 1);
    TSKcreate("writer", 1, kStack, [] {
        MBXput(g_mail, 1, -1);
        MBXput(g_mail, 2, -1);  // the ring holds one: waits for room
    }, 1);
    TSKcreate("napper", 1, kStack, [] { TSKsleep(100000); }, 1);  // no tick runs: due for good
    TSKcreate("events", 1, kStack, [] {
        G_OStaskNow->EvtOR = 0;
        G_OStaskNow->EvtAND = 0x5;  // both flags
        EVTwait(-1);
    }, 1);
    // "A&E" is the best level: the tasks run once it sleeps, this one last.
    TSKcreate("reporter", 3, kStack, [] {
        std::printf("ready\n");
        std::fflush(stdout);
        TSKsleep(-1);
    }, 1);
    for (;;) TSKsleep(-1);
}
