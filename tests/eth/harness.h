// The kernel in an Ethernet test's process: started once per process (each
// test is a process of its own), the test body continuing as "A&E" at the
// best level. Nothing ticks by itself: "Idle" raises a tick each time it
// runs, so time passes exactly when every task waits; a run that goes past
// kTickBudget ticks is taken to hang and exits with kHungStatus.
#ifndef ETH_TEST_HARNESS_H
#define ETH_TEST_HARNESS_H

#include "Velkor.h"

#include <functional>

namespace eh {

constexpr int32_t kTickBudget = 100000;
constexpr int kHungStatus = 3;

// OSstart, TIMtick in slot 0, interrupts on.
void startKernel();

// Sleeps tick by tick until cond holds or ticks have passed; cond's last value.
bool waitFor(const std::function<bool()>& cond, int32_t ticks = 400);

} // namespace eh

#endif
