// The sweep image's trial cycle, on the Cortex-M3 port under QEMU with
// -icount shift=0, where SysTick at the core clock counts a fixed number of
// instructions per count.
//
//   IMAGE list                       "workload <name>" per workload
//   IMAGE ref <workload>             the body once, uninterrupted (for a trace)
//   IMAGE run <workload> FIRST[-LAST[/STEP]][,...]
//                                    one trial per offset k of each
//                                    progression FIRST, FIRST + STEP, ... LAST
//
// Every trial starts from reset: the offset of the next trial and the
// calibration survive in .noinit, and a system reset through the SCB begins
// the next one, so every offset starts from one state. A trial prints one line
//   t <k> <interrupted pc> <interrupted xpsr> ok
//   t <k> <pc> <xpsr> fail <what was broken>
//   t <k> - - miss                   the interrupt did not come within the body
// The watchdog (SysTick again, after the landing) covers the body and the
// check: a trial that does not finish in time fails as a hang.
// and the run ends with "done" (exit code 0). The interrupted pc is the return
// address of SysTick's exception frame; tools/sweep compares it with an
// uninterrupted trace of the body at offset k.
//
// The landing: sweep_launch stores SysTick's reload value, starts the counter
// and branches into a sled of nops, the body's first instruction following
// the sled. SysTick fires ipc x reload + c instructions after the start (ipc
// and c measured at the first boot), so a reload value and the number of nops
// run before the body put the interrupt before any instruction of the body.
#include "sweep.h"

#include "Velkor_CORTEXM3.h"
#include "Velkor_check.h"

#include <armv7m/core.h>
#include <armv7m/semihost.h>

#include <stdint.h>

extern "C" {
void sweep_launch(uint32_t reload, uint32_t nops, void (*body)());
void sweep_calib_sled();
extern const uint16_t sweep_calib_start[];
void sweep_tick_entry();
}

namespace {

constexpr int kSledNops = 160;           // more than two counts of instructions
constexpr int kCalibNops = 400;
constexpr uint32_t kWatchdogCounts = 250000;  // instructions after the landing: about ten million
// The reference run is traced one instruction a line: a million, far more than
// any body and its check.
constexpr uint32_t kRefWatchdogCounts = 25000;
constexpr uint32_t kMagic = 0x5eed5eedu;

// Survives the reset between trials.
struct Persist {
    uint32_t magic;
    int32_t item;  // progression of the run's offsets that this boot is in
    int32_t next;  // offset of the trial this boot runs
    int32_t ipc;   // instructions per SysTick count
    int32_t c;     // SysTick fires ipc x reload + c instructions after its start
};
__attribute__((section(".noinit"))) Persist g_persist;

enum class Phase { idle, calibrating, armed, landed };

struct Trial {
    Phase phase = Phase::idle;
    const sw::Workload* workload = nullptr;
    int32_t k = -1;
    bool ref = false;
    uint32_t pc = 0;
    uint32_t xpsr = 0;
};
Trial g_trial;

// The offsets of a run: progressions "FIRST[-LAST[/STEP]]", joined by commas.
struct Progression {
    int32_t first, last, step;
};
constexpr int kMaxProgressions = 256;
Progression g_offsets[kMaxProgressions];
int g_offsetCount;

sw::Workload* g_first;
sw::Workload** g_last = &g_first;

// One output line, written in one semihosting call.
class Line : public sw::Text {
public:
    ~Line() { semihost::write0(line()); }
};

bool textEq(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

bool parseInt(const char* s, int32_t& out) {
    if (*s == '\0') return false;
    int32_t v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9' || v > 100000000) return false;
        v = v * 10 + (*s - '0');
    }
    out = v;
    return true;
}

void stopSysTick() { armv7m::sysTick().CTRL = 0; }

// A landing that interrupts masked code comes late, and the short reload
// that placed it may have run out again meanwhile: the count that pended
// SysTick again is dropped with it before the watchdog starts.
void startWatchdog() {
    armv7m::SysTickRegs& st = armv7m::sysTick();
    st.CTRL = 0;
    armv7m::scb().ICSR = armv7m::icsr::kPendStClr;
    st.LOAD = kWatchdogCounts;
    st.VAL = 0;
    st.CTRL = armv7m::systick::kEnable | armv7m::systick::kTickInt | armv7m::systick::kClkSourceCpu;
}

// From thread mode the next trial restarts the image in place: the core
// peripherals the trials use are put back to their reset state and the
// runtime start-up runs again from the reset vector, with the initial stack.
// QEMU's system reset would also reload the image, and retranslating its code
// costs more than a trial. From handler mode (a hang or a fault found by an
// exception) only the system reset leaves no exception active.
[[noreturn]] void resetForNextTrial() {
    OSintCtrl(0);
    armv7m::dsb();
    if (armv7m::ipsr() != 0) {
        armv7m::scb().AIRCR = armv7m::aircr::kVectKey | (1u << 2);  // SYSRESETREQ
        armv7m::dsb();
        for (;;) {
        }
    }
    stopSysTick();
    armv7m::NvicRegs& nvic = armv7m::nvic();
    for (int i = 0; i < 8; ++i) {
        nvic.ICER[i] = ~0u;
        nvic.ICPR[i] = ~0u;
    }
    for (volatile uint8_t& p : nvic.IPR) p = 0;
    armv7m::ScbRegs& scb = armv7m::scb();
    scb.ICSR = armv7m::icsr::kPendStClr;
    for (volatile uint8_t& p : scb.SHPR) p = 0;
    armv7m::dsb();
    armv7m::isb();
    asm volatile(
        "msr msp, %0\n\t"
        "cpsie i\n\t"
        "bx %1\n\t" ::"r"(__vector_table[0]),
        "r"(__vector_table[1]));
    __builtin_unreachable();
}

// Ends this trial's report and goes on with the next offset, or ends the run.
[[noreturn]] void finishTrial(const char* verdict, const char* what) {
    stopSysTick();
    OSintCtrl(0);
    {
        Line l;
        l << "t ";
        if (g_trial.ref)
            l << "ref";
        else
            l << static_cast<long>(g_trial.k);
        l << " ";
        if (g_trial.phase == Phase::landed) {
            l.hex(g_trial.pc) << " ";
            l.hex(g_trial.xpsr);
        } else {
            l << "- -";
        }
        l << " " << verdict;
        if (what) l << " " << what;
    }
    if (g_trial.ref) semihost::exit(0);
    const Progression& p = g_offsets[g_persist.item];
    g_persist.next += p.step;
    if (g_persist.next > p.last && ++g_persist.item < g_offsetCount) g_persist.next = g_offsets[g_persist.item].first;
    if (g_persist.item == g_offsetCount) {
        g_persist.magic = 0;
        Line() << "done";
        semihost::exit(0);
    }
    resetForNextTrial();
}

bool parseOffsets(char* spec) {
    g_offsetCount = 0;
    for (char* item = spec; *item;) {
        char* end = item;
        while (*end && *end != ',') ++end;
        const bool more = *end == ',';
        *end = '\0';
        char* dash = item;
        while (*dash && *dash != '-') ++dash;
        char* slash = dash;
        while (*slash && *slash != '/') ++slash;
        Progression p{0, 0, 1};
        const bool hasLast = *dash != '\0', hasStep = *slash != '\0';
        *dash = '\0';
        *slash = '\0';
        if (g_offsetCount == kMaxProgressions || !parseInt(item, p.first)) return false;
        p.last = p.first;
        if (hasLast && !parseInt(dash + 1, p.last)) return false;
        if (hasStep && !parseInt(slash + 1, p.step)) return false;
        if (p.last < p.first || p.step < 1) return false;
        g_offsets[g_offsetCount++] = p;
        item = more ? end + 1 : end;
    }
    return g_offsetCount > 0;
}

struct Args {
    enum Mode { bad, list, ref, run } mode = bad;
    const char* workload = nullptr;
};

// The words after the image path (QEMU joins the path and the arguments
// with spaces; the build's paths have none).
Args parseArgs(char* line) {
    char* words[8];
    int n = 0;
    for (char* p = line; *p && n < 8;) {
        while (*p == ' ') *p++ = '\0';
        if (!*p) break;
        words[n++] = p;
        while (*p && *p != ' ') ++p;
    }
    Args a;
    if (n == 2 && textEq(words[1], "list")) a.mode = Args::list;
    if (n == 3 && textEq(words[1], "ref")) {
        a.mode = Args::ref;
        a.workload = words[2];
    }
    if (n == 4 && textEq(words[1], "run") && parseOffsets(words[3])) {
        a.mode = Args::run;
        a.workload = words[2];
    }
    return a;
}

// Two landings in a long sled of nops give the instructions per count and
// the constant.
void calibrate() {
    int32_t t[2];
    for (int i = 0; i < 2; ++i) {
        g_trial.phase = Phase::calibrating;
        sweep_launch(3 + i, 0, sweep_calib_sled);
        // Instruction 0 of the body is the call of the sled: one instruction
        // before the nops, one (the branch into the empty sled) after the start.
        const int32_t landedAt = 1 + static_cast<int32_t>((g_trial.pc - reinterpret_cast<uint32_t>(sweep_calib_start)) / 2);
        t[i] = 1 + landedAt;
    }
    g_persist.ipc = t[1] - t[0];
    g_persist.c = t[0] - 3 * g_persist.ipc;
    g_trial.phase = Phase::idle;
    if (g_persist.ipc <= 0 || 2 * g_persist.ipc + g_persist.c >= kSledNops || g_persist.c < 0) {
        Line() << "calibration failed: " << static_cast<long>(g_persist.ipc) << " instructions per count, constant "
               << static_cast<long>(g_persist.c);
        semihost::exit(2);
    }
}

// Reload value and nops so that the interrupt comes after k instructions of
// the body: ipc x reload + c = 1 + nops + k.
void landingFor(int32_t k, uint32_t& reload, uint32_t& nops) {
    const int32_t ipc = g_persist.ipc;
    int32_t r = (1 + k - g_persist.c + ipc - 1) / ipc;
    if (r < 2) r = 2;
    reload = static_cast<uint32_t>(r);
    nops = static_cast<uint32_t>(ipc * r + g_persist.c - 1 - k);
}

} // namespace

sw::Registrar::Registrar(Workload* w) {
    *g_last = w;
    g_last = &w->next;
}

// SysTick: the adversary's landing, then the watchdog. frame is the
// interrupted context's exception frame (the dispatcher keeps its address).
extern "C" void sweep_tick(const uint32_t* frame) {
    switch (g_trial.phase) {
    case Phase::calibrating:
        g_trial.pc = frame[6];
        stopSysTick();
        g_trial.phase = Phase::idle;
        return;
    case Phase::armed:
        if (g_trial.ref) finishTrial("fail", "hang: the uninterrupted body and its check did not finish within a million instructions");
        g_trial.pc = frame[6];
        g_trial.xpsr = frame[7];
        g_trial.phase = Phase::landed;
        startWatchdog();
        g_trial.workload->adversary();
        return;
    case Phase::landed:
        finishTrial("fail", "hang: the trial did not finish within ten million instructions after the landing");
    case Phase::idle:
        stopSysTick();
        return;
    }
}

// The dispatcher's words above the handler's return: old word 0, then the
// interrupted frame's address.
asm(R"(
    .section .text.sweep_tick_entry,"ax",%progbits
    .global sweep_tick_entry
    .thumb_func
    .type sweep_tick_entry, %function
sweep_tick_entry:
    ldr r0, [sp, #4]
    b sweep_tick
    .size sweep_tick_entry, . - sweep_tick_entry

    .section .text.sweep_launch,"ax",%progbits
    .global sweep_launch, sweep_body_start, sweep_body_end
    .thumb_func
    .type sweep_launch, %function
sweep_launch:
    push {r4, lr}
    ldr r3, =0xE000E010
    str r0, [r3, #4]
    movs r4, #0
    str r4, [r3, #8]
    ldr r12, =.Lsled_end
    sub r12, r12, r1, lsl #1
    orr r12, r12, #1
    movs r4, #7
    str r4, [r3]
    bx r12
    .rept 160
    nop
    .endr
.Lsled_end:
sweep_body_start:
    blx r2
sweep_body_end:
    pop {r4, pc}
    .size sweep_launch, . - sweep_launch
    .ltorg

    .section .text.sweep_calib_sled,"ax",%progbits
    .global sweep_calib_sled, sweep_calib_start
    .thumb_func
    .type sweep_calib_sled, %function
sweep_calib_sled:
sweep_calib_start:
    .rept 400
    nop
    .endr
    bx lr
    .size sweep_calib_sled, . - sweep_calib_sled
)");
static_assert(kSledNops == 160 && kCalibNops == 400, "the sleds above have these lengths");

extern "C" void OScheckFailed(const char* what) {
    sw::Text& t = sw::Text::fresh();
    t << "checker: " << what;
    finishTrial("fail", t);
}

// A halt ends the trial with a report instead of an endless loop; the sweep's
// workloads never have 31 posts pending, so every halt is a failure.
extern "C" void __wrap_OShalt(void) {
    sw::Text& t = sw::Text::fresh();
    t << "halt: the system halted with " << static_cast<long>((g_PostQueueWrt - g_PostQueueRd) & (OS_POST_QUEUE - 1))
      << " posts pending";
    finishTrial("fail", t);
}

extern "C" __attribute__((used)) void sweepHardFault(const uint32_t* frame) {
    sw::Text& t = sw::Text::fresh();
    t << "HardFault at pc " << static_cast<long>(frame[6]);
    finishTrial("fail", t);
}

extern "C" __attribute__((naked)) void HardFault_Handler(void) {
    asm volatile(
        "mov r0, sp\n\t"
        "b sweepHardFault\n\t");
}

// Time advances exactly when every other task is blocked.
extern "C" void IdleTask(void) {
    for (;;) sw::raise(sw::kTickIrq);
}

extern "C" void TIMcallBack(void) {}

int main() {
    static char line[4096];
    semihost::commandLine(line, sizeof line);
    const Args args = parseArgs(line);
    if (args.mode == Args::bad) {
        Line() << "usage: IMAGE list | ref WORKLOAD | run WORKLOAD FIRST[-LAST[/STEP]][,...]";
        semihost::exit(2);
    }
    if (args.mode == Args::list) {
        for (const sw::Workload* w = g_first; w; w = w->next) Line() << "workload " << w->name;
        semihost::exit(0);
    }
    for (const sw::Workload* w = g_first; w; w = w->next)
        if (textEq(w->name, args.workload)) g_trial.workload = w;
    if (g_trial.workload == nullptr) {
        Line() << "no workload " << args.workload << "; list shows them";
        semihost::exit(2);
    }

    OSstart();
    G_OSisrTbl[0] = sweep_tick_entry;
    armv7m::setSystemPriority(armv7m::exc::kSysTick, sw::kSysTickPriority);
    sw::install(sw::kTickIrq, TIMtick);
    OSintCtrl(1);

    if (g_persist.magic != kMagic) {
        calibrate();
        g_persist.item = 0;
        g_persist.next = g_offsets[0].first;
        g_persist.magic = kMagic;
    }
    g_trial.ref = args.mode == Args::ref;
    g_trial.k = g_trial.ref ? -1 : g_persist.next;

    uint32_t reload = kRefWatchdogCounts, nops = 0;  // the reference run's SysTick is its watchdog
    if (!g_trial.ref) landingFor(g_trial.k, reload, nops);
    g_trial.workload->setup();
    g_trial.phase = Phase::armed;
    sweep_launch(reload, nops, g_trial.workload->body);
    if (g_trial.phase != Phase::landed && !g_trial.ref) finishTrial("miss", nullptr);
    OScheckKernel();
    const char* broken = g_trial.workload->check();
    finishTrial(broken ? "fail" : "ok", broken);
}
