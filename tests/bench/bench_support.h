// What the benchmark and footprint images need around the kernel: task
// creation in every option set (the static set has no TSKcreate; its tasks
// are built the way the CMSIS-RTOS layer builds them), the static set's
// kernel mutex, and small semaphore and mailbox objects.
#ifndef BENCH_SUPPORT_H
#define BENCH_SUPPORT_H

#include "Velkor.h"
#include "../kernel/static_task.h"

#include <stdint.h>

namespace bench {

#if OS_ALLOC == OS_ALLOC_STATIC
constexpr int kMaxTasks = 6;
inline TaskDesc g_tasks[kMaxTasks];
inline kt::TaskStack g_stacks[kMaxTasks];
inline int g_taskCount;

inline TaskDesc* spawn(const char* name, int32_t level, OStaskFct fct, bool autostart = true) {
    if (g_taskCount == kMaxTasks) OShalt();
    const int i = g_taskCount++;
    return kt::staticTask(&g_tasks[i], g_stacks[i], name, level, fct, autostart);
}

inline SemaDesc* newMutex() {
    static SemaDesc m[2];
    static int used;
    m[used].Value = 1;
    m[used].Name = G_OSnoName;
    return &m[used++];
}

inline MboxDesc* newMailbox(int32_t size) {
    static MboxDesc box;
    static intptr_t ring[9];
    if (size > 8) OShalt();
    box.MbxBuf = ring;
    box.Sema.Name = G_OSnoName;
    box.Name = G_OSnoName;
    box.MbxSize = size;
    box.MbxRd = 0;
    box.MbxWr = size;
    return &box;
}
#else
inline TaskDesc* spawn(const char* name, int32_t level, OStaskFct fct, bool autostart = true) {
    return TSKcreate(name, level, 1024, fct, autostart ? 1 : 0);
}
inline SemaDesc* newMutex() { return SEM__open(nullptr, 1); }
inline MboxDesc* newMailbox(int32_t size) { return MBX__open(nullptr, size); }
#endif

} // namespace bench

#endif
