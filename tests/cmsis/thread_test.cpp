// Kernel start and threads: the state osKernelStart leaves, creation from a
// definition and its instances, the priority mapping, termination.
#include "cmsis_test.h"

#include "trace_story.h"

#include <string.h>

namespace {

void traceArg(void const* argument) { kt::trace(*static_cast<const char*>(argument)); }

void better(void const*) { kt::trace('b'); }
void creator(void const*);
void pair(void const* argument) { traceArg(argument); }
void tooUrgent(void const*) {}
void tooLow(void const*) {}
void looper(void const*) {
    for (;;) {
        kt::trace('w');
        osDelay(5);
    }
}
void selfStopper(void const*) {
    kt::trace('s');
    osThreadTerminate(G_OStaskNow);
    kt::trace('!');
}
void shortLived(void const*) { kt::trace('r'); }
void normal(void const*) { osSignalWait(1, osWaitForever); }

osThreadDef(better, osPriorityHigh, 1, 512);
osThreadDef(creator, osPriorityNormal, 1, 512);
osThreadDef(pair, osPriorityAboveNormal, 2, 1020);  // 1016 bytes per instance
osThreadDef(tooUrgent, static_cast<osPriority>(4), 1, 512);
osThreadDef(tooLow, static_cast<osPriority>(-4), 1, 512);
osThreadDef(looper, osPriorityNormal, 1, 512);
osThreadDef(selfStopper, osPriorityNormal, 1, 512);
osThreadDef(shortLived, osPriorityNormal, 1, 512);
osThreadDef(normal, osPriorityNormal, 1, 512);

void creator(void const*) {
    kt::trace('a');
    osThreadCreate(osThread(better), nullptr);
    kt::trace('c');
}

osStatus g_isrStatus[2];

} // namespace

KT_SCENARIO(KernelStartLeavesTheStartUpTaskAsleep) {
    KT_EQ(G_OSmutex, &os_mutex_def_G_OSmutex.mutex);
    KT_EQ(os_mutex_def_G_OSmutex.tag, TAG_MTX);
    KT_STREQ(G_OSmutex->Name, "G_OSmutex");
    KT_EQ(G_OSmutex->Value, 1);
    KT_EQ(G_OSisrTbl[0], TIMtick);

    osThreadId main = ct::self();  // the main thread, which ran at once
    KT_EQ(ct::tagOf(main), TAG_THRINST);
    KT_STREQ(main->Name, "CMSIStestMain");
    KT_EQ(main->Prio, 0);
    KT_EQ(g_TaskRdy[0], main);
    KT_EQ(TSKidle->Prio, 6);
    KT_EQ(TSKidle->Blocked, nullptr);

    // "A&E" is still inside the creation of the main thread; it goes to
    // sleep for ever once the main thread first blocks.
    TaskDesc* ae = G_AdamEve;
    KT_STREQ(ae->Name, "A&E");
    KT_EQ(ae->Prio, 3);  // osPriorityNormal
    KT_EQ(ae->Blocked, nullptr);
    ct::letOthersRun();
    KT_EQ(ae->Blocked, &ae->Priv);
    KT_EQ(ae->ToutPrev, nullptr);
    KT_EQ(ae->Prio, 3);
}

KT_SCENARIO(BetterThreadRunsBeforeCreateReturns) {
    KT_TRUE(osThreadCreate(osThread(creator), nullptr) != nullptr);
    KT_STORY("");  // the creator is below the scenario
    ct::letOthersRun();
    KT_STORY("abc");
}

KT_SCENARIO(InstancesRunOutAndShareTheDefinition) {
    osThreadDef_t* def = osThread(pair);
    KT_EQ(def->tag, TAG_THRDEF_NEW);
    KT_EQ(os_sngltrd_pair[0].tag, 0u);
    KT_TRUE(sizeof os_stack_pair >= 2 * (1020 + 8) - 8);
    static const char args[] = "xy";
    osThreadId first = osThreadCreate(def, const_cast<char*>(&args[0]));
    osThreadId second = osThreadCreate(def, const_cast<char*>(&args[1]));
    KT_TRUE(first != nullptr && second != nullptr);
    KT_EQ(osThreadCreate(def, nullptr), nullptr);  // instances + 1
    KT_EQ(def->tag, TAG_THRDEF);
    KT_EQ(def->used, 2u);

    KT_EQ(first, &os_sngltrd_pair[0].task);
    KT_EQ(second, &os_sngltrd_pair[1].task);
    for (osThreadId t : {first, second}) {
        KT_EQ(ct::tagOf(t), TAG_THRINST);
        KT_EQ(t->Name, def->name);
        KT_STREQ(t->Name, "pair");
        KT_EQ(t->Prio, 2);
        KT_EQ(t->StkLast, nullptr);  // no stack pattern, no stack check
        KT_EQ(TSKstkChk(t, 1), -1);
    }
    KT_EQ(os_sngltrd_pair[1].pthread, pair);
    // Instance n's first frame lies in bytes [n * 1016, (n + 1) * 1016) of the pool.
    const char* pool = reinterpret_cast<const char*>(os_stack_pair);
    KT_TRUE(static_cast<const char*>(first->SPsave) >= pool && static_cast<const char*>(first->SPsave) < pool + 1016);
    KT_TRUE(static_cast<const char*>(second->SPsave) >= pool + 1016 && static_cast<const char*>(second->SPsave) < pool + 2032);

    ct::letOthersRun();
    KT_STORY("xy");  // each ran its function with its own argument
    KT_EQ(osThreadCreate(def, nullptr), nullptr);  // finished threads free no instance
}

KT_SCENARIO(CreateRefusesBadDefinitions) {
    KT_EQ(osThreadCreate(nullptr, nullptr), nullptr);
    // Outside Idle..Realtime the level would lie outside the ready lists.
    KT_EQ(osThreadCreate(osThread(tooUrgent), nullptr), nullptr);
    KT_EQ(osThreadCreate(osThread(tooLow), nullptr), nullptr);
    KT_EQ(osThread(tooUrgent)->used, 0u);
    KT_EQ(osThread(tooLow)->tag, TAG_THRDEF_NEW);
    osThreadDef_t copy = *osThread(shortLived);
    copy.tag = 0x12345678;
    KT_EQ(osThreadCreate(&copy, nullptr), nullptr);
}

KT_SCENARIO(SetPriorityMapsToKernelLevels) {
    struct Case {
        int32_t priority;
        osStatus status;
        int32_t level;
    };
    constexpr Case kCases[] = {
        {osPriorityIdle, osOK, 6},        {osPriorityLow, osOK, 5},       {osPriorityBelowNormal, osOK, 4},
        {osPriorityNormal, osOK, 3},      {osPriorityAboveNormal, osOK, 2}, {osPriorityHigh, osOK, 1},
        {osPriorityRealtime, osOK, 0},    {4, osErrorValue, 0},           {-4, osErrorValue, 0},
        {osPriorityError, osErrorValue, 0}, {INT32_MIN, osErrorValue, 0}, {INT32_MAX, osErrorValue, 0},
        {osPriorityNormal, osOK, 3},
    };
    osThreadId t = osThreadCreate(osThread(normal), nullptr);
    ct::letOthersRun();  // t now waits for a signal
    for (const Case& c : kCases) {
        CT_ROW_EQ(c.priority, osThreadSetPriority(t, static_cast<osPriority>(c.priority)), c.status);
        CT_ROW_EQ(c.priority, t->Prio, c.level);
    }
    KT_EQ(osThreadSetPriority(nullptr, osPriorityLow), osErrorParameter);
    KT_EQ(osThreadSetPriority(reinterpret_cast<osThreadId>(G_OSmutex), osPriorityLow), osErrorParameter);
    ct::inInterrupt([] { g_isrStatus[0] = osThreadSetPriority(&os_sngltrd_normal[0].task, osPriorityLow); });
    KT_EQ(g_isrStatus[0], osErrorISR);
    KT_EQ(t->Prio, 3);
}

KT_SCENARIO(TerminatedThreadNeverRunsAgain) {
    osThreadId t = osThreadCreate(osThread(looper), nullptr);
    osDelay(12);  // 2 ticks: t ran at 0 and 1, and is ready again at 2
    KT_STORY("ww");
    ct::inInterrupt([] { g_isrStatus[0] = osThreadTerminate(&os_sngltrd_looper[0].task); });
    KT_EQ(g_isrStatus[0], osErrorISR);
    KT_EQ(osThreadTerminate(t), osOK);  // at once, though t is ready
    KT_TRUE(ct::ended(t));
    osDelay(100);
    KT_STORY("ww");
    KT_EQ(osThreadTerminate(t), osErrorResource);
    KT_EQ(osThreadSetPriority(t, osPriorityHigh), osErrorResource);
    KT_EQ(osSignalSet(t, 1), ct::kSignalError);
    KT_EQ(osThreadTerminate(nullptr), osErrorParameter);
    TSKresume(t);  // nothing resumes an ended thread
    osDelay(100);
    KT_STORY("ww");
}

KT_SCENARIO(ThreadTerminatesItself) {
    osThreadId t = osThreadCreate(osThread(selfStopper), nullptr);
    ct::letOthersRun();
    KT_STORY("s");
    KT_TRUE(ct::ended(t));
    TSKresume(t);  // the terminating call never returns
    ct::letOthersRun();
    KT_STORY("s");
}

KT_SCENARIO(ReturnedThreadHasEnded) {
    osThreadId t = osThreadCreate(osThread(shortLived), nullptr);
    ct::letOthersRun();
    KT_STORY("r");
    KT_TRUE(ct::ended(t));
    KT_EQ(osThreadTerminate(t), osErrorResource);
    KT_EQ(osThreadSetPriority(t, osPriorityHigh), osErrorResource);
    TSKresume(t);  // the function never runs again
    ct::letOthersRun();
    KT_STORY("r");
    KT_TRUE(ct::ended(t));
}
