// A small scenario framework for the kernel behaviour suite. The same
// scenario sources run on the host port (each scenario is a GoogleTest test in
// a process of its own) and on the Cortex-M3 port under QEMU (the image runs
// the scenario named on its command line and exits with the verdict).
//
// A scenario runs as the task "A&E" right after OSstart, with TIMtick in slot
// 0 of G_OSisrTbl and interrupts enabled. Nothing ticks by itself: a scenario
// raises ticks and interrupts at exact points (see harness.h), and the task
// "Idle" raises one tick each time it runs, so time advances exactly when
// every other task is blocked.
#ifndef KTEST_H
#define KTEST_H

#include <stdint.h>

namespace kt {

using ScenarioFn = void (*)();

struct Scenario {
    const char* name;
    ScenarioFn fn;
    int expectExit;   // 0: finishes with every check met; else the exit status it must end with
    const char* expectText;  // a halt: what its line names after "Velkor: system halted: "
    const char* expectFault; // a fault: what the port's line holds after "Velkor: fault: "
    const char* machine;     // under QEMU the one machine it runs on; nullptr: every machine
    bool beforeStart; // runs before OSstart, as start-up code would
    Scenario* next;
};

Scenario* scenarios();
struct Registrar {
    explicit Registrar(Scenario* s);
};

void fail(const char* file, int line, const char* expr, long long actual, long long expected);
void failText(const char* file, int line, const char* what);

template <typename A, typename B>
inline void checkEq(const A& actual, const B& expected, const char* expr, const char* file, int line) {
    if (!(actual == expected))
        fail(file, line, expr, static_cast<long long>((intptr_t)actual), static_cast<long long>((intptr_t)expected));
}

inline bool textEq(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

} // namespace kt

#define KT_CAT2(a, b) a##b
#define KT_CAT(a, b) KT_CAT2(a, b)
#define KT_DEFINE(name, exitStatus, text, fault, machine, beforeStart)                          \
    static void kt_body_##name();                                                              \
    static kt::Scenario kt_scn_##name{#name, kt_body_##name, exitStatus, text, fault, machine, beforeStart, nullptr}; \
    static kt::Registrar kt_reg_##name(&kt_scn_##name);                                        \
    static void kt_body_##name()

// A scenario that must finish with every check met.
#define KT_SCENARIO(name) KT_DEFINE(name, 0, nullptr, nullptr, nullptr, false)
// The same, run before OSstart: no kernel, no task, interrupts as at reset.
#define KT_BEFORE_START_SCENARIO(name) KT_DEFINE(name, 0, nullptr, nullptr, nullptr, true)
// A scenario that must end in a system halt whose line names `reason`.
#define KT_HALT_SCENARIO(name, reason) KT_DEFINE(name, 86, reason, nullptr, nullptr, false)
// The same, run before OSstart.
#define KT_BEFORE_START_HALT_SCENARIO(name, reason) KT_DEFINE(name, 86, reason, nullptr, nullptr, true)
// A scenario that must end in a fault (Cortex-M3 only): its halt line names
// `reason`, and the port's fault line that follows holds `registers`; the
// _ON form runs on one QEMU machine only.
#define KT_FAULT_SCENARIO(name, reason, registers) KT_DEFINE(name, 86, reason, registers, nullptr, false)
#define KT_FAULT_SCENARIO_ON(machine, name, reason, registers) KT_DEFINE(name, 86, reason, registers, machine, false)
// A scenario that the invariant checker must stop (OS_CHECK_FAILED_STATUS).
#define KT_BROKEN_SCENARIO(name) KT_DEFINE(name, 87, nullptr, nullptr, nullptr, false)

#define KT_EQ(actual, expected) kt::checkEq((actual), (expected), #actual " == " #expected, __FILE__, __LINE__)
#define KT_TRUE(cond) kt::checkEq(static_cast<bool>(cond), true, #cond, __FILE__, __LINE__)
#define KT_STREQ(actual, expected)                                                      \
    do {                                                                                \
        if (!kt::textEq((actual), (expected))) {                                        \
            kt::failText(__FILE__, __LINE__, #actual " equals " #expected ", it is:");  \
            kt::failText(__FILE__, __LINE__, (actual));                                 \
        }                                                                               \
    } while (0)

#endif
