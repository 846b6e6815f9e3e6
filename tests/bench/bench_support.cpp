// The static set's kernel mutex for the benchmark and footprint images;
// programs get it from the CMSIS-RTOS layer's mutex definition.
#include "Velkor.h"

#if OS_ALLOC == OS_ALLOC_STATIC
extern "C" SemaDesc* OSstaticMutex(void) {
    static SemaDesc mutex;
    mutex.Value = 1;
    mutex.Name = "G_OSmutex";
    return &mutex;
}
#endif
