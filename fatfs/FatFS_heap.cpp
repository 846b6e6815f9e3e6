// Memory hooks of the FAT module, the same in both flavours: the long-name
// work buffer comes from the C library heap, which every part of the system
// uses only while it holds the kernel mutex G_OSmutex (a task that already
// holds it may call the file system: the mutex is recursive).

#include "ff.h"

#include "Velkor.h"

#include <cstdlib>

extern "C" void* ff_memalloc(UINT size) {
    MTXlock(G_OSmutex, -1);
    void* block = std::malloc(size);
    MTXunlock(G_OSmutex);
    return block;
}

extern "C" void ff_memfree(void* block) {
    MTXlock(G_OSmutex, -1);
    std::free(block);
    MTXunlock(G_OSmutex);
}
