// Milliseconds and ticks: the conversion, osDelay, and long time-outs as the
// kernel receives them from every call that takes one.
#include "cmsis_test.h"
#include "trace_story.h"
#include "cmsis_ticks.h"

namespace {

struct Conversion {
    uint32_t ms;
    int32_t ticks;
};

// 0 to 2 ms are one try; long values must not wrap (5,000,000 ms wrapped to
// 141007 ticks in 32-bit arithmetic, and 4294965 ms to 0).
constexpr Conversion kConversions[] = {
    {0, 0},           {1, 0},          {2, 0},          {3, 1},           {7, 1},
    {8, 2},           {1000, 200},     {5000, 1000},    {4294965, 858993}, {5000000, 1000000},
    {0x7FFFFFFF, 429496729}, {0xFFFFFFFE, 858993459}, {osWaitForever, -1},
};

struct Delay {
    uint32_t ms;
    int32_t ticks;
};
constexpr Delay kDelays[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {7, 1}, {8, 2}, {100, 20}};

int32_t g_delayResult;

} // namespace

KT_SCENARIO(MillisecondsBecomeTicksWithoutWrapping) {
    for (const Conversion& c : kConversions) CT_ROW_EQ(c.ms, OSmsToTicks(c.ms), c.ticks);
    // A finer tick than any image uses: the count saturates instead of wrapping
    // into a negative (for ever) or short time-out.
    KT_EQ(cmsis::msToTicks(0xFFFFFFFE, 100), INT32_MAX);
    KT_EQ(cmsis::msToTicks(2147483, 1), 2147483000);
    KT_EQ(cmsis::msToTicks(2147484, 1), INT32_MAX);
}

KT_SCENARIO(DelaySleepsTheConvertedTicks) {
    for (const Delay& d : kDelays) {
        const int32_t t0 = ct::now();
        CT_ROW_EQ(d.ms, osDelay(d.ms), osEventTimeout);
        CT_ROW_EQ(d.ms, ct::now() - t0, d.ticks);
    }
}

namespace {
void sleeper(void const*) {
    kt::trace('a');
    osDelay(osWaitForever);
    kt::trace('b');
}
osThreadDef(sleeper, osPriorityNormal, 1, 1024);
} // namespace

KT_SCENARIO(DelayForeverNeverReturns) {
    osThreadId sleeper = osThreadCreate(osThread(sleeper), nullptr);
    KT_TRUE(sleeper != nullptr);
    osDelay(1000);
    KT_STORY("a");
    KT_EQ(sleeper->ToutPrev, nullptr);  // parked, not on the time-out list
    KT_EQ(sleeper->Blocked, &sleeper->Priv);
    osDelay(1000);
    KT_STORY("a");
}

KT_SCENARIO(DelayFromAnInterruptIsRefused) {
    g_delayResult = -1;
    const int32_t t0 = ct::now();
    ct::inInterrupt([] { g_delayResult = osDelay(100); });
    KT_EQ(g_delayResult, static_cast<int32_t>(osErrorISR));
    KT_EQ(ct::now(), t0);
}

namespace {

// A long wait of each kind, made by a thread of its own; the scenario then
// reads the time-out entry the kernel made.
enum class Wait { Delay, Signal, Mutex, Semaphore, Get, Put };

struct LongWait {
    Wait kind;
    uint32_t ms;
    int32_t ticks;
};

constexpr LongWait kLongWaits[] = {
    {Wait::Delay, 5000000, 1000000},     {Wait::Signal, 5000000, 1000000},
    {Wait::Mutex, 4294965, 858993},      {Wait::Semaphore, 0xFFFFFFFE, 858993459},
    {Wait::Get, 3000000000u, 600000000}, {Wait::Put, 5000000, 1000000},
};
constexpr int kWaiters = sizeof kLongWaits / sizeof kLongWaits[0];

osMutexDef(longMutex);
osSemaphoreDef(longSema);
osMessageQDef(longEmpty, 2, uint32_t);
osMessageQDef(longFull, 1, uint32_t);

osMutexId g_mutex;
osSemaphoreId g_sema;
osMessageQId g_empty;
osMessageQId g_full;
int32_t g_startedAt[kWaiters];

void longWaiter(void const* argument) {
    const int i = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    const LongWait& w = kLongWaits[i];
    g_startedAt[i] = ct::now();
    switch (w.kind) {
    case Wait::Delay: osDelay(w.ms); break;
    case Wait::Signal: osSignalWait(1, w.ms); break;
    case Wait::Mutex: osMutexWait(g_mutex, w.ms); break;
    case Wait::Semaphore: osSemaphoreWait(g_sema, w.ms); break;
    case Wait::Get: osMessageGet(g_empty, w.ms); break;
    case Wait::Put: osMessagePut(g_full, 2, w.ms); break;
    }
    kt::trace('!');  // no wait here may end within the scenario
}

osThreadDef(longWaiter, osPriorityHigh, kWaiters, 1024);

} // namespace

KT_SCENARIO(LongTimeOutsReachTheKernelWhole) {
    g_mutex = osMutexCreate(osMutex(longMutex));
    g_sema = osSemaphoreCreate(osSemaphore(longSema), 0);
    g_empty = osMessageCreate(osMessageQ(longEmpty), nullptr);
    g_full = osMessageCreate(osMessageQ(longFull), nullptr);
    KT_EQ(osMutexWait(g_mutex, 0), osOK);  // held by the scenario
    KT_EQ(osMessagePut(g_full, 1, 0), osOK);
    osThreadId waiters[kWaiters];
    for (int i = 0; i < kWaiters; ++i) waiters[i] = osThreadCreate(osThread(longWaiter), reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    ct::letOthersRun();
    for (int i = 0; i < kWaiters; ++i) {
        CT_ROW_EQ(kLongWaits[i].ms, waiters[i]->ToutPrev != nullptr, true);
        CT_ROW_EQ(kLongWaits[i].ms, waiters[i]->ToutExpiry - g_startedAt[i], kLongWaits[i].ticks);
    }
    osDelay(1000);  // 200 more ticks: none of them expires
    KT_STORY("");
}
