// The image around the kernel: the vector table at the boot address, the
// stacks, the reset path (with OS_SYSTEM_INIT through ResetStub and
// SystemInit before RAM is initialised) and the heap behind malloc.
#include "port_test.h"

#include "Velkor_CORTEXM3.h"
#include "harness.h"
#include "ktest.h"

#include <armv7m/core.h>

#include <errno.h>
#include <stdlib.h>

extern "C" {
extern char __heap_start[];
extern char __heap_end[];
extern uint32_t _sdata[];
extern uint32_t _ebss[];
void* _sbrk(ptrdiff_t increment);

// Written by SystemInit, which runs before the start-up initialises RAM.
__attribute__((section(".noinit"))) uint32_t g_sysInitSp;
__attribute__((section(".noinit"))) uint32_t g_sysInitMark;
uint32_t g_sysInitBss;  // zeroed by the start-up after SystemInit set it

void SystemInit(void) {
    g_sysInitSp = armv7m::msp();
    g_sysInitMark = 0x5157A11Cu;
    g_sysInitBss = 1;
}
}

namespace {
uint32_t addr(const void* p) { return reinterpret_cast<uint32_t>(p); }
uint32_t fn(void (*f)(void)) { return reinterpret_cast<uint32_t>(f); }
} // namespace

KT_SCENARIO(VectorTableAtTheBootAddress) {
    const uint32_t* v = __vector_table;
    KT_EQ(addr(v), 0u);
    KT_EQ(armv7m::scb().VTOR, 0u);
    KT_EQ(v[0], addr(StackBaseISR));
#if OS_SYSTEM_INIT
    KT_EQ(v[1], fn(&ResetStub));
#else
    KT_EQ(v[1], fn(&_start));
#endif
    KT_EQ(v[2], fn(&NMI_Handler));
    KT_EQ(v[3], fn(&HardFault_Handler));
    KT_EQ(v[4], fn(&MemManage_Handler));
    KT_EQ(v[5], fn(&BusFault_Handler));
    KT_EQ(v[6], fn(&UsageFault_Handler));
    KT_EQ(v[7], 0u);  // no vector checksum in this link
    static constexpr int kReserved[] = {8, 9, 10, 13};
    for (int i : kReserved) KT_EQ(v[i], 0u);
    KT_EQ(v[11], fn(&SVCdispatch));
    KT_EQ(v[12], fn(&DebugMon_Handler));
    KT_EQ(v[14], fn(&PendSV_Handler));
    int dispatched = 0;
    for (int i = 15; i < OS_VECTORS; ++i) dispatched += v[i] == fn(&ISRdispatch);
    KT_EQ(dispatched, OS_VECTORS - 15);
    static constexpr int kCode[] = {1, 2, 3, 11, 15};
    for (int i : kCode) KT_EQ(v[i] & 1u, 1u);  // Thumb entries
}

// Start-up stack, then the interrupt stack directly above it, both at the
// bottom of RAM below .data; main ("A&E") runs on the start-up stack.
KT_SCENARIO(StacksAtTheBottomOfRam) {
    KT_EQ(addr(__initial_sp), addr(StackBaseISR));
    KT_EQ(addr(__initial_sp) - addr(__stack_base), static_cast<uint32_t>(OS_STACK_SIZE));
    KT_EQ(addr(StackISR) - addr(StackBaseISR), static_cast<uint32_t>(OS_ISR_STACK));
    KT_EQ(addr(StackISR) % 8, 0u);
    KT_EQ(addr(__stack_base), 0x20000000u);
    KT_TRUE(addr(StackISR) <= addr(_sdata));
    const uint32_t sp = armv7m::msp();
    KT_TRUE(sp >= addr(__stack_base) && sp < addr(__initial_sp));
    KT_EQ(armv7m::scb().CCR & armv7m::ccr::kStkAlign, armv7m::ccr::kStkAlign);
}

#if OS_SYSTEM_INIT
KT_SCENARIO(ResetStubCallsSystemInitBeforeRamInit) {
    KT_EQ(g_sysInitMark, 0x5157A11Cu);
    KT_EQ(g_sysInitBss, 0u);  // .bss was zeroed after SystemInit
    KT_TRUE(g_sysInitSp <= addr(StackBaseISR) && addr(StackBaseISR) - g_sysInitSp <= 32);
}
#endif

// The heap runs from the end of .bss to the end of RAM; when it is used up
// malloc returns NULL, and the memory is usable again once freed.
KT_SCENARIO(HeapExhaustionReturnsNull) {
    constexpr int kMax = 80;  // more than 64 KB of RAM holds in 1 KB blocks
    static void* blocks[kMax];
    int n = 0;
    while (n < kMax && (blocks[n] = malloc(1024)) != nullptr) {
        const char* b = static_cast<char*>(blocks[n]);
        KT_TRUE(b >= __heap_start && b + 1024 <= __heap_end);
        ++n;
    }
    KT_TRUE(n > 4 && n < kMax);
    KT_TRUE(__heap_start >= reinterpret_cast<char*>(_ebss));
    KT_EQ(malloc(64 * 1024), nullptr);
    KT_EQ(_sbrk(__heap_end - __heap_start + 1), reinterpret_cast<void*>(-1));
    KT_EQ(errno, ENOMEM);
    KT_TRUE(static_cast<char*>(_sbrk(0)) <= __heap_end);
    for (int i = 0; i < n; ++i) free(blocks[i]);
    void* again = malloc(1024);
    KT_TRUE(again != nullptr);
    free(again);
}
