// lwIP's OS-layer contract as both flavours answer it: mailboxes, semaphores,
// mutexes, the critical section, threads, time-outs and the clock. Where the
// flavours differ by design (the native one reports the time waited, the
// CMSIS-RTOS one always 0) the expectation says so.
#include "harness.h"

#include "VelkorHost.h"
#include "lwip/err.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

namespace {

constexpr int32_t kTickMs = OS_TICK_PERIOD_US / 1000;

// What a fetch or wait that got its object after `ticks` ticks returns.
constexpr u32_t waited(int32_t ticks) { return lt::kNative ? static_cast<u32_t>(ticks * kTickMs) : 0u; }

int g_items[4];
void* item(int i) { return &g_items[i]; }

// A thread that fetches once from a mailbox or waits once on a semaphore and
// records what came back.
struct Waiter {
    sys_mbox_t* mbox = nullptr;
    sys_sem_t* sem = nullptr;
    u32_t timeout = 0;
    volatile bool done = false;
    u32_t result = 0;
    void* msg = nullptr;
    int32_t endTick = 0;
};

void waitOnce(void* arg) {
    auto* w = static_cast<Waiter*>(arg);
    w->result = w->mbox ? sys_arch_mbox_fetch(w->mbox, &w->msg, w->timeout) : sys_arch_sem_wait(w->sem, w->timeout);
    w->endTick = lt::now();
    w->done = true;
}

} // namespace

TEST(MailboxContract, MessagesComeOutInOrderAndAnEmptyFetchClearsTheMessage) {
    lt::startLayer();
    sys_mbox_t mbox;
    ASSERT_EQ(sys_mbox_new(&mbox, 32), ERR_OK);
    ASSERT_TRUE(sys_mbox_valid(&mbox));
    sys_mbox_post(&mbox, item(0));
    EXPECT_EQ(sys_mbox_trypost(&mbox, item(1)), ERR_OK);
    EXPECT_EQ(sys_mbox_trypost_fromisr(&mbox, item(2)), ERR_OK);
    void* msg = nullptr;
    EXPECT_EQ(sys_arch_mbox_fetch(&mbox, &msg, 0), 0u);  // waiting already: no time passes
    EXPECT_EQ(msg, item(0));
    EXPECT_EQ(sys_arch_mbox_tryfetch(&mbox, &msg), 0u);
    EXPECT_EQ(msg, item(1));
    EXPECT_EQ(sys_arch_mbox_fetch(&mbox, &msg, 10), 0u);
    EXPECT_EQ(msg, item(2));
    EXPECT_EQ(sys_arch_mbox_tryfetch(&mbox, &msg), SYS_ARCH_TIMEOUT);
    EXPECT_EQ(msg, nullptr);
    msg = item(3);
    EXPECT_EQ(sys_arch_mbox_fetch(&mbox, &msg, 1), SYS_ARCH_TIMEOUT);
    EXPECT_EQ(msg, nullptr);
    sys_mbox_free(&mbox);
    sys_mbox_set_invalid(&mbox);
    EXPECT_FALSE(sys_mbox_valid(&mbox));
}

// lwIP drains mailboxes by fetching with a NULL message pointer.
TEST(MailboxContract, FetchWithoutMessagePointerTakesTheMessageAndStoresNothing) {
    lt::startLayer();
    sys_mbox_t mbox;
    ASSERT_EQ(sys_mbox_new(&mbox, 8), ERR_OK);
    sys_mbox_post(&mbox, item(0));
    sys_mbox_post(&mbox, item(1));
    EXPECT_EQ(sys_arch_mbox_fetch(&mbox, nullptr, 0), 0u);
    EXPECT_EQ(sys_arch_mbox_tryfetch(&mbox, nullptr), 0u);
    EXPECT_EQ(sys_arch_mbox_tryfetch(&mbox, nullptr), SYS_ARCH_TIMEOUT);
    EXPECT_EQ(sys_arch_mbox_fetch(&mbox, nullptr, 5), SYS_ARCH_TIMEOUT);
}

TEST(MailboxContract, FetchWithTimeOutZeroWaitsForEver) {
    lt::startLayer();
    sys_mbox_t mbox;
    ASSERT_EQ(sys_mbox_new(&mbox, 32), ERR_OK);
    Waiter w;
    w.mbox = &mbox;
    w.timeout = 0;
    lt::spawn("waiter", 1, waitOnce, &w);
    lt::sleepTicks(1000);
    EXPECT_FALSE(w.done);
    sys_mbox_post(&mbox, item(2));
    lt::sleepTicks(1);
    ASSERT_TRUE(w.done);
    EXPECT_EQ(w.msg, item(2));
    EXPECT_EQ(w.result, waited(1000));
}

TEST(MailboxContract, MessageArrivingThreeTicksLaterReportsTheWait) {
    lt::startLayer();
    static sys_mbox_t mbox;
    ASSERT_EQ(sys_mbox_new(&mbox, 32), ERR_OK);
    lt::spawn("late poster", 1, [](void*) {
        lt::sleepTicks(3);
        sys_mbox_post(&mbox, item(1));
    });
    const int32_t start = lt::now();
    void* msg = nullptr;
    EXPECT_EQ(sys_arch_mbox_fetch(&mbox, &msg, 100), waited(3));  // 15 ms in the native flavour
    EXPECT_EQ(msg, item(1));
    EXPECT_EQ(lt::now() - start, 3);
}

TEST(MailboxContract, PostFromAnInterruptWakesTheReader) {
    lt::startLayer();
    static sys_mbox_t mbox;
    static err_t posted = ERR_VAL;
    ASSERT_EQ(sys_mbox_new(&mbox, 32), ERR_OK);
    constexpr int kIrq = 6;
    G_OSisrTbl[kIrq + 1] = [] { posted = sys_mbox_trypost_fromisr(&mbox, item(3)); };
    Waiter w;
    w.mbox = &mbox;
    lt::spawn("reader", 1, waitOnce, &w);
    lt::sleepTicks(2);
    EXPECT_FALSE(w.done);
    OShostRaise(OS_HOST_EXC_IRQ(kIrq));
    EXPECT_EQ(posted, ERR_OK);
    lt::sleepTicks(1);
    ASSERT_TRUE(w.done);
    EXPECT_EQ(w.msg, item(3));
    EXPECT_EQ(w.result, waited(2));
}

TEST(MailboxContract, FullMailboxRefusesTryPostAndPostWaitsForRoom) {
    lt::startLayer();
    static sys_mbox_t mbox;
    ASSERT_EQ(sys_mbox_new(&mbox, 32), ERR_OK);
    int accepted = 0;
    while (accepted < 100 && sys_mbox_trypost(&mbox, item(0)) == ERR_OK) ++accepted;
    EXPECT_EQ(accepted, lt::kNative ? 32 : 64);  // the CMSIS-RTOS queues all hold 64
    EXPECT_EQ(sys_mbox_trypost_fromisr(&mbox, item(0)), ERR_MEM);
    static volatile bool posted;
    lt::spawn("poster", 1, [](void*) {
        sys_mbox_post(&mbox, item(3));
        posted = true;
    });
    lt::sleepTicks(5);
    EXPECT_FALSE(posted);
    EXPECT_EQ(sys_arch_mbox_tryfetch(&mbox, nullptr), 0u);
    lt::sleepTicks(1);
    EXPECT_TRUE(posted);
}

namespace {

// What the mailbox of the tests below holds: sys_mbox_new(&m, 4) gives 4 in
// the native flavour; every CMSIS-RTOS queue holds 64.
constexpr int kSmallBox = lt::kNative ? 4 : 64;

void* word(uintptr_t w) { return reinterpret_cast<void*>(w); }

} // namespace

// A handler's post is accepted only when it will be delivered: into a full
// mailbox it gets ERR_MEM, and every accepted one comes out, in order.
TEST(MailboxContract, InterruptPostsIntoAFullMailboxAreRefusedAndNoneIsLost) {
    lt::startLayer();
    static sys_mbox_t mbox;
    // Tasks fill all but two places; one handler then posts five times (a
    // handler queues at most 31 kernel requests).
    constexpr int kByTask = kSmallBox - 2, kByHandler = 5;
    static err_t results[kByHandler];
    ASSERT_EQ(sys_mbox_new(&mbox, 4), ERR_OK);
    for (int i = 0; i < kByTask; ++i) ASSERT_EQ(sys_mbox_trypost(&mbox, word(i + 1)), ERR_OK);
    constexpr int kIrq = 6;
    G_OSisrTbl[kIrq + 1] = [] {
        for (int i = 0; i < kByHandler; ++i) results[i] = sys_mbox_trypost_fromisr(&mbox, word(kByTask + i + 1));
    };
    OShostRaise(OS_HOST_EXC_IRQ(kIrq));
    for (int i = 0; i < kByHandler; ++i) EXPECT_EQ(results[i], i < 2 ? ERR_OK : ERR_MEM) << i;
    for (int i = 0; i < kSmallBox; ++i) {
        void* msg = nullptr;
        ASSERT_EQ(sys_arch_mbox_tryfetch(&mbox, &msg), 0u) << i;
        EXPECT_EQ(msg, word(i + 1));
    }
    EXPECT_EQ(sys_arch_mbox_tryfetch(&mbox, nullptr), SYS_ARCH_TIMEOUT);
}

namespace {

// Four senders into one small mailbox: a task that tries (and raises the
// interrupts at random points), a task that waits for room, an interrupt
// and a better one that nests in it, both trying. A host thread also raises
// the first interrupt at any instruction, so that handlers catch the tasks'
// puts and the reader's gets under way in the engine; it paces itself (one
// raise outstanding), as a device would. A message is sender << 20 | seq.
namespace stress {

constexpr int kSenders = 4;
constexpr int kTryTask = 0, kPostTask = 1, kOuterIrq = 2, kInnerIrq = 3;
constexpr int kMaxSeq = 1 << 17;  // the tasks stop here at the latest
constexpr int kRaises = 3000;
constexpr int kIrqOuter = 8, kIrqInner = 9;

sys_mbox_t g_box;
bool g_accepted[kSenders][kMaxSeq];
uint8_t g_received[kSenders][kMaxSeq];
int g_lastSeq[kSenders];
int g_outOfOrder;
int g_seq[kSenders];
int g_refused;
int g_inEngine;  // outer handlers that interrupted an engine call
uint32_t g_irqRandom = 14;
std::atomic<int> g_outerRuns{0};
volatile bool g_tasksDone[2];
std::atomic<bool> g_stop{false};
std::atomic<bool> g_raiserDone{false};

// The tasks go on while the host thread raises, so that it meets them.
bool tasksGoOn(int sender) { return !g_raiserDone && g_seq[sender] + 1 < kMaxSeq; }

// Handlers may not call the C library: a small generator of their own.
uint32_t irqRandom() {
    g_irqRandom = g_irqRandom * 1103515245u + 12345u;
    return g_irqRandom >> 16;
}

uintptr_t nextMessage(int sender) {
    const int seq = ++g_seq[sender];
    return static_cast<uintptr_t>(sender) << 20 | static_cast<uintptr_t>(seq);
}

void record(uintptr_t message, bool accepted) {
    const int sender = static_cast<int>(message >> 20), seq = static_cast<int>(message & 0xFFFFF);
    if (accepted)
        g_accepted[sender][seq] = true;
    else
        ++g_refused;
}

void tryFromHandler(int sender) {
    if (g_seq[sender] + 1 >= kMaxSeq) return;
    const uintptr_t m = nextMessage(sender);
    record(m, sys_mbox_trypost_fromisr(&g_box, word(m)) == ERR_OK);
}

void innerHandler() { tryFromHandler(kInnerIrq); }

void outerHandler() {
    if (G_OSstate[2] != 0) ++g_inEngine;
    tryFromHandler(kOuterIrq);
    if (irqRandom() % 3 == 0) OShostRaise(OS_HOST_EXC_IRQ(kIrqInner));  // nests at once
    tryFromHandler(kOuterIrq);
    g_outerRuns.fetch_add(1);
}

void receive(uintptr_t message) {
    const int sender = static_cast<int>(message >> 20), seq = static_cast<int>(message & 0xFFFFF);
    if (sender >= kSenders || seq >= kMaxSeq) {
        ++g_outOfOrder;
        return;
    }
    if (seq <= g_lastSeq[sender]) ++g_outOfOrder;
    g_lastSeq[sender] = seq;
    ++g_received[sender][seq];
}

void reader(void*) {
    for (;;) {
        void* msg = nullptr;
        if (sys_arch_mbox_fetch(&g_box, &msg, 0) != SYS_ARCH_TIMEOUT) receive(reinterpret_cast<uintptr_t>(msg));
    }
}

void tryingTask(void*) {
    std::mt19937 random(1414);  // made before the raiser starts: no C library under way then
    while (tasksGoOn(kTryTask)) {
        const uintptr_t m = nextMessage(kTryTask);
        record(m, sys_mbox_trypost(&g_box, word(m)) == ERR_OK);
        const uint32_t r = random() % (2 * kSmallBox);
        if (r == 0) lt::sleepTicks(1);
        else if (r <= 2) OShostRaise(OS_HOST_EXC_IRQ(kIrqOuter));
        else if (r == 3) OShostRaise(OS_HOST_EXC_IRQ(kIrqInner));
    }
    g_tasksDone[0] = true;
    for (;;) lt::sleepTicks(1000);
}

void postingTask(void*) {
    for (int i = 0; tasksGoOn(kPostTask); ++i) {
        const uintptr_t m = nextMessage(kPostTask);
        g_accepted[kPostTask][m & 0xFFFFF] = true;  // a waiting post always delivers
        sys_mbox_post(&g_box, word(m));
        if (i % 97 == 0) lt::sleepTicks(1);
    }
    g_tasksDone[1] = true;
    for (;;) lt::sleepTicks(1000);
}

// At most one raise outstanding: the next comes after the handler ran (or a
// generous bound), a few microseconds later.
void raiser() {
    std::mt19937 random(2014);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int n = 0; n < kRaises && !g_stop && std::chrono::steady_clock::now() < end; ++n) {
        const int before = g_outerRuns.load();
        OShostRaiseAsync(OS_HOST_EXC_IRQ(kIrqOuter));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (g_outerRuns.load() == before && !g_stop && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60));
    }
    g_raiserDone = true;
}

} // namespace stress
} // namespace

TEST(MailboxContract, TasksAndNestedInterruptsIntoASmallMailboxLoseNothingAccepted) {
    using namespace stress;
    lt::startLayer();
    ASSERT_EQ(sys_mbox_new(&g_box, 4), ERR_OK);
    OShostSetPriority(OS_HOST_EXC_IRQ(kIrqOuter), 2);
    OShostSetPriority(OS_HOST_EXC_IRQ(kIrqInner), 1);
    G_OSisrTbl[kIrqOuter + 1] = outerHandler;
    G_OSisrTbl[kIrqInner + 1] = innerHandler;
    lt::spawn("reader", 3, reader);
    lt::spawn("posting", 2, postingTask);
    lt::spawn("trying", 1, tryingTask);
    std::thread async(raiser);
    while (!(g_tasksDone[0] && g_tasksDone[1])) lt::sleepTicks(1);
    g_stop = true;
    // Joined by a thread of its own: a raise may still be taken on this one.
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        async.join();
        joined = true;
    });
    while (!joined) lt::sleepTicks(1);
    joiner.join();
    lt::sleepTicks(5);  // the reader empties the mailbox
    printf("stress: %d refused, %d outer handlers inside an engine call, %d/%d/%d/%d sent\n", g_refused, g_inEngine,
           g_seq[0], g_seq[1], g_seq[2], g_seq[3]);
    EXPECT_EQ(sys_arch_mbox_tryfetch(&g_box, nullptr), SYS_ARCH_TIMEOUT);

    EXPECT_EQ(g_outOfOrder, 0);
    EXPECT_GT(g_refused, 0);  // the mailbox was full at times
    for (int s = 0; s < kSenders; ++s) {
        int accepted = 0, lost = 0, unasked = 0;
        for (int q = 1; q < kMaxSeq; ++q) {
            accepted += g_accepted[s][q] ? 1 : 0;
            if (g_received[s][q] != (g_accepted[s][q] ? 1 : 0)) ++(g_accepted[s][q] ? lost : unasked);
        }
        EXPECT_GT(accepted, 0) << "sender " << s;
        EXPECT_EQ(lost, 0) << "sender " << s << ": accepted, then lost or doubled";
        EXPECT_EQ(unasked, 0) << "sender " << s << ": refused, yet delivered";
    }
}

// Milliseconds become ticks rounded to the nearest: 1 and 2 ms are one try.
struct TimeOutCase {
    u32_t ms;
    int32_t ticks;
};
class TimeOuts : public testing::TestWithParam<TimeOutCase> {};

TEST_P(TimeOuts, EmptyMailboxAndSemaphoreTimeOutAfterTheRoundedTicks) {
    lt::startLayer();
    sys_mbox_t mbox;
    sys_sem_t sem;
    ASSERT_EQ(sys_mbox_new(&mbox, 32), ERR_OK);
    ASSERT_EQ(sys_sem_new(&sem, 0), ERR_OK);
    int32_t start = lt::now();
    EXPECT_EQ(sys_arch_mbox_fetch(&mbox, nullptr, GetParam().ms), SYS_ARCH_TIMEOUT);
    EXPECT_EQ(lt::now() - start, GetParam().ticks);
    start = lt::now();
    EXPECT_EQ(sys_arch_sem_wait(&sem, GetParam().ms), SYS_ARCH_TIMEOUT);
    EXPECT_EQ(lt::now() - start, GetParam().ticks);
}

std::string timeOutName(const testing::TestParamInfo<TimeOutCase>& i) {
    return "ms" + std::to_string(i.param.ms) + "_ticks" + std::to_string(i.param.ticks);
}

INSTANTIATE_TEST_SUITE_P(Rounding, TimeOuts,
                         testing::Values(TimeOutCase{1, 0}, TimeOutCase{2, 0}, TimeOutCase{3, 1}, TimeOutCase{7, 1},
                                         TimeOutCase{8, 2}, TimeOutCase{1000, 200}),
                         timeOutName);

// Time-outs whose tick count would wrap in 32 bits still wait (they used to
// become a single try).
class LongTimeOuts : public testing::TestWithParam<u32_t> {};

TEST_P(LongTimeOuts, WaitInsteadOfTryingOnce) {
    lt::startLayer();
    sys_sem_t sem;
    ASSERT_EQ(sys_sem_new(&sem, 0), ERR_OK);
    Waiter w;
    w.sem = &sem;
    w.timeout = GetParam();
    lt::spawn("waiter", 1, waitOnce, &w);
    lt::sleepTicks(50);
    EXPECT_FALSE(w.done);
    sys_sem_signal(&sem);
    lt::sleepTicks(1);
    ASSERT_TRUE(w.done);
    EXPECT_EQ(w.result, waited(50));
}

INSTANTIATE_TEST_SUITE_P(PastTheWrap, LongTimeOuts, testing::Values(2147482u, 4294965u, 4294967u, 0xFFFFFFFEu));

TEST(SemaphoreContract, CountsTokensAndWakesAWaiterFromAnInterrupt) {
    lt::startLayer();
    static sys_sem_t sem;
    ASSERT_EQ(sys_sem_new(&sem, 2), ERR_OK);
    EXPECT_TRUE(sys_sem_valid(&sem));
    EXPECT_EQ(sys_arch_sem_wait(&sem, 1), 0u);
    EXPECT_EQ(sys_arch_sem_wait(&sem, 1), 0u);
    EXPECT_EQ(sys_arch_sem_wait(&sem, 1), SYS_ARCH_TIMEOUT);

    constexpr int kIrq = 5;  // the Ethernet driver signals its semaphore this way
    G_OSisrTbl[kIrq + 1] = [] { sys_sem_signal(&sem); };
    Waiter w;
    w.sem = &sem;
    lt::spawn("waiter", 1, waitOnce, &w);
    lt::sleepTicks(4);
    EXPECT_FALSE(w.done);
    OShostRaise(OS_HOST_EXC_IRQ(kIrq));
    lt::sleepTicks(1);
    ASSERT_TRUE(w.done);
    EXPECT_EQ(w.result, waited(4));

    sys_sem_free(&sem);
    sys_sem_set_invalid(&sem);
    EXPECT_FALSE(sys_sem_valid(&sem));
}

TEST(MutexContract, ExcludesOtherThreadsUntilUnlocked) {
    lt::startLayer();
    static sys_mutex_t mutex;
    static volatile bool inside;
    ASSERT_EQ(sys_mutex_new(&mutex), ERR_OK);
    EXPECT_TRUE(sys_mutex_valid(&mutex));
    sys_mutex_lock(&mutex);
    lt::spawn("contender", 1, [](void*) {
        sys_mutex_lock(&mutex);
        inside = true;
        sys_mutex_unlock(&mutex);
    });
    lt::sleepTicks(3);
    EXPECT_FALSE(inside);
    sys_mutex_unlock(&mutex);
    lt::sleepTicks(1);
    EXPECT_TRUE(inside);
    sys_mutex_free(&mutex);
    sys_mutex_set_invalid(&mutex);
    EXPECT_FALSE(sys_mutex_valid(&mutex));
}

TEST(CriticalSection, NestsAndExcludesOtherThreads) {
    lt::startLayer();
    static volatile bool inside;
    const sys_prot_t outer = sys_arch_protect();
    const sys_prot_t inner = sys_arch_protect();
    lt::spawn("contender", 1, [](void*) {
        const sys_prot_t v = sys_arch_protect();
        inside = true;
        sys_arch_unprotect(v);
    });
    lt::sleepTicks(2);
    sys_arch_unprotect(inner);
    lt::sleepTicks(2);
    EXPECT_FALSE(inside);  // still held once
    sys_arch_unprotect(outer);
    lt::sleepTicks(1);
    EXPECT_TRUE(inside);
}

TEST(Threads, RunTheirFunctionWithItsArgumentAtTheRequestedLevel) {
    lt::startLayer();
    struct Seen {
        void* arg;
        int32_t level;
        const char* name;
    };
    static Seen seen;
    static int token;
    EXPECT_NE(lt::spawn("worker", 2,
                        [](void* arg) {
                            seen = {arg, G_OStaskNow->Prio, G_OStaskNow->Name};
                        },
                        &token),
              nullptr);
    lt::sleepTicks(1);
    EXPECT_EQ(seen.arg, &token);
    EXPECT_EQ(seen.level, 2);
    EXPECT_STREQ(seen.name, "worker");
}

TEST(Clock, CountsTickPeriodsInMillisecondsAcrossTheWrap) {
    lt::startLayer();
    const u32_t start = sys_now();
    lt::sleepTicks(7);
    EXPECT_EQ(sys_now() - start, 35u);
    {
        const int32_t was = OSintCtrl(0);
        G_OStimCnt = -1;  // the tick count's last value before it wraps to 0
        OSintCtrl(was);
    }
    const u32_t before = sys_now();
    EXPECT_EQ(before, 0xFFFFFFFFu * kTickMs);
    lt::sleepTicks(1);
    EXPECT_EQ(sys_now(), 0u);
    EXPECT_EQ(sys_now() - before, static_cast<u32_t>(kTickMs));
}
