// Core peripherals of the ARMv7-M processors: SysTick, NVIC and the System
// Control Block, as register overlays at their architectural addresses, with
// the bits the port, the tests and the board images use. Only the registers
// of a Cortex-M3 without MPU or FPU are described.
//
// Registers that the architecture makes byte-accessible (the priority
// registers) are overlaid as bytes, so that setting one priority does not
// read-modify-write its neighbours.
#ifndef ARMV7M_CORE_H
#define ARMV7M_CORE_H

#include <cstddef>
#include <cstdint>

namespace armv7m {

struct SysTickRegs {
    volatile uint32_t CTRL;
    volatile uint32_t LOAD;
    volatile uint32_t VAL;
    const volatile uint32_t CALIB;
};
static_assert(offsetof(SysTickRegs, LOAD) == 0x04);
static_assert(offsetof(SysTickRegs, VAL) == 0x08);
static_assert(offsetof(SysTickRegs, CALIB) == 0x0C);

struct NvicRegs {
    volatile uint32_t ISER[8];  // set-enable
    uint32_t reserved0[24];
    volatile uint32_t ICER[8];  // clear-enable
    uint32_t reserved1[24];
    volatile uint32_t ISPR[8];  // set-pending
    uint32_t reserved2[24];
    volatile uint32_t ICPR[8];  // clear-pending
    uint32_t reserved3[24];
    volatile uint32_t IABR[8];  // active
    uint32_t reserved4[56];
    volatile uint8_t IPR[240];  // priority of device interrupt n, one byte each
    uint32_t reserved5[644];
    volatile uint32_t STIR;     // software trigger: write n to pend device interrupt n
};
static_assert(offsetof(NvicRegs, ICER) == 0x080);
static_assert(offsetof(NvicRegs, ISPR) == 0x100);
static_assert(offsetof(NvicRegs, ICPR) == 0x180);
static_assert(offsetof(NvicRegs, IABR) == 0x200);
static_assert(offsetof(NvicRegs, IPR) == 0x300);
static_assert(offsetof(NvicRegs, STIR) == 0xE00);

struct ScbRegs {
    const volatile uint32_t CPUID;
    volatile uint32_t ICSR;
    volatile uint32_t VTOR;
    volatile uint32_t AIRCR;
    volatile uint32_t SCR;
    volatile uint32_t CCR;
    volatile uint8_t SHPR[12];  // priority of system exception e at SHPR[e - 4]
    volatile uint32_t SHCSR;
    volatile uint32_t CFSR;
    volatile uint32_t HFSR;
    volatile uint32_t DFSR;
    volatile uint32_t MMFAR;
    volatile uint32_t BFAR;
    volatile uint32_t AFSR;
};
static_assert(offsetof(ScbRegs, ICSR) == 0x04);
static_assert(offsetof(ScbRegs, VTOR) == 0x08);
static_assert(offsetof(ScbRegs, CCR) == 0x14);
static_assert(offsetof(ScbRegs, SHPR) == 0x18);
static_assert(offsetof(ScbRegs, SHCSR) == 0x24);
static_assert(offsetof(ScbRegs, CFSR) == 0x28);
static_assert(offsetof(ScbRegs, HFSR) == 0x2C);
static_assert(offsetof(ScbRegs, BFAR) == 0x38);

inline constexpr uintptr_t kSysTickBase = 0xE000E010;
inline constexpr uintptr_t kNvicBase = 0xE000E100;
inline constexpr uintptr_t kScbBase = 0xE000ED00;

inline SysTickRegs& sysTick() { return *reinterpret_cast<SysTickRegs*>(kSysTickBase); }
inline NvicRegs& nvic() { return *reinterpret_cast<NvicRegs*>(kNvicBase); }
inline ScbRegs& scb() { return *reinterpret_cast<ScbRegs*>(kScbBase); }

namespace systick {
inline constexpr uint32_t kEnable = 1u << 0;
inline constexpr uint32_t kTickInt = 1u << 1;
inline constexpr uint32_t kClkSourceCpu = 1u << 2;
inline constexpr uint32_t kCountFlag = 1u << 16;
inline constexpr uint32_t kMaxReload = 0x00FFFFFF;
} // namespace systick

namespace icsr {
inline constexpr uint32_t kVectActive = 0x1FF;
inline constexpr uint32_t kPendStSet = 1u << 26;
inline constexpr uint32_t kPendStClr = 1u << 25;
inline constexpr uint32_t kPendSvSet = 1u << 28;
} // namespace icsr

namespace aircr {
inline constexpr uint32_t kVectKey = 0x05FAu << 16;
inline constexpr uint32_t kPriGroupShift = 8;
inline constexpr uint32_t kPriGroupMask = 7u << kPriGroupShift;
} // namespace aircr

namespace ccr {
inline constexpr uint32_t kStkAlign = 1u << 9;
} // namespace ccr

namespace shcsr {
inline constexpr uint32_t kMemFaultEna = 1u << 16;
inline constexpr uint32_t kBusFaultEna = 1u << 17;
inline constexpr uint32_t kUsgFaultEna = 1u << 18;
} // namespace shcsr

namespace cfsr {
inline constexpr uint32_t kMmarValid = 1u << 7;    // MMFAR holds the faulting address
inline constexpr uint32_t kBfarValid = 1u << 15;   // BFAR holds the faulting address
inline constexpr uint32_t kUndefInstr = 1u << 16;  // UsageFault: undefined instruction
} // namespace cfsr

// Exception numbers of the system exceptions; from MemManage on their
// priority is configurable.
namespace exc {
inline constexpr int kHardFault = 3;
inline constexpr int kMemManage = 4;
inline constexpr int kBusFault = 5;
inline constexpr int kUsageFault = 6;
inline constexpr int kSVCall = 11;
inline constexpr int kDebugMon = 12;
inline constexpr int kPendSV = 14;
inline constexpr int kSysTick = 15;
inline constexpr int kFirstIrq = 16;
} // namespace exc

inline void dsb() { asm volatile("dsb" ::: "memory"); }
inline void isb() { asm volatile("isb" ::: "memory"); }

// Priority of a system exception (4 to 15); numerically smaller preempts.
inline void setSystemPriority(int exception, uint8_t priority) { scb().SHPR[exception - 4] = priority; }

inline void enableIrq(int n) { nvic().ISER[n >> 5] = 1u << (n & 31); }
inline void disableIrq(int n) { nvic().ICER[n >> 5] = 1u << (n & 31); }
inline void setIrqPriority(int n, uint8_t priority) { nvic().IPR[n] = priority; }

// Pends device interrupt n; the barriers make it taken before the next
// instruction when its priority allows.
inline void pendIrq(int n) {
    nvic().STIR = static_cast<uint32_t>(n);
    dsb();
    isb();
}

inline void pendSysTick() {
    scb().ICSR = icsr::kPendStSet;
    dsb();
    isb();
}

// The active exception number: 0 in thread mode.
inline uint32_t ipsr() {
    uint32_t v;
    asm volatile("mrs %0, ipsr" : "=r"(v));
    return v;
}

inline uint32_t primask() {
    uint32_t v;
    asm volatile("mrs %0, primask" : "=r"(v));
    return v;
}

inline uint32_t apsr() {
    uint32_t v;
    asm volatile("mrs %0, apsr" : "=r"(v));
    return v;
}

inline uint32_t msp() {
    uint32_t v;
    asm volatile("mov %0, sp" : "=r"(v));
    return v;
}

} // namespace armv7m

#endif
