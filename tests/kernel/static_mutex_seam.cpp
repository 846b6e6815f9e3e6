// Kernel mutex of the static option set for the kernel suite alone; images
// get it from the CMSIS-RTOS layer's mutex definition.
#include "Velkor.h"

namespace {
SemaDesc g_kernelMutex;
constexpr char kName[] = "G_OSmutex";
} // namespace

extern "C" SemaDesc* OSstaticMutex(void) {
    g_kernelMutex.Value = 1;
    g_kernelMutex.Name = kName;
    return &g_kernelMutex;
}
