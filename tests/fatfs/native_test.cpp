// FAT OS hooks over the kernel's own services: one parked volume mutex for
// every mount, a 1000-tick lock, and the heap taken under G_OSmutex.
#include "harness.h"
#include "ktest.h"
#include "ramdisk.h"

#include "Velkor.h"
#include "ff.h"

namespace {
FATFS g_fs;
FATFS g_other;
volatile bool g_release;
} // namespace

KT_SCENARIO(RemountKeepsOneMutex) {
    KT_EQ(ramdiskFormat(&g_fs), FR_OK);
    void* const first = g_fs.sobj;
    KT_TRUE(first != nullptr);
    KT_EQ(static_cast<SemaDesc*>(first)->Value, 1);
    KT_EQ(f_mount(nullptr, "", 0), FR_OK);
    KT_EQ(f_mount(&g_other, "", 1), FR_OK);
    KT_EQ(g_other.sobj, first);
}

// A volume whose lock a task holds cannot be registered again: the hook
// refuses to drop its mutex.
KT_SCENARIO(RegisteringAVolumeInUseFails) {
    KT_EQ(ramdiskFormat(&g_fs), FR_OK);
    kt::spawn("user", 1, [] {
        MTXlock(static_cast<SemaDesc*>(g_fs.sobj), -1);
        while (!g_release) TSKsleep(1);
        MTXunlock(static_cast<SemaDesc*>(g_fs.sobj));
    });
    TSKsleep(1);
    KT_EQ(f_mount(&g_other, "", 0), FR_INT_ERR);
    g_release = true;
    TSKsleep(3);
    KT_EQ(f_mount(&g_other, "", 0), FR_OK);
}

// A task that holds the volume for more than 5 s makes another task's call
// fail with the time-out result after exactly 1000 ticks.
KT_SCENARIO(HeldVolumeTimesOutAfterThousandTicks) {
    KT_EQ(ramdiskFormat(&g_fs), FR_OK);
    kt::spawn("hog", 1, [] {
        MTXlock(static_cast<SemaDesc*>(g_fs.sobj), -1);
        TSKsleep(2000);
        MTXunlock(static_cast<SemaDesc*>(g_fs.sobj));
    });
    TSKsleep(1);
    FILINFO info{};
    const int32_t start = G_OStimCnt;
    KT_EQ(f_stat("nothing", &info), FR_TIMEOUT);
    KT_EQ(G_OStimCnt - start, 1000);
}

// The long-name buffer is allocated under G_OSmutex: while another task holds
// it, a call that handles names waits.
KT_SCENARIO(NameBufferWaitsForTheKernelMutex) {
    static int32_t doneAt;
    KT_EQ(ramdiskFormat(&g_fs), FR_OK);
    kt::spawn("stat", 1, [] {
        FILINFO info{};
        f_stat("a long file name.text", &info);
        doneAt = G_OStimCnt;
    });
    MTXlock(G_OSmutex, -1);
    const int32_t start = G_OStimCnt;
    TSKsleep(5);
    KT_EQ(doneAt, 0);
    MTXunlock(G_OSmutex);
    TSKsleep(1);
    KT_EQ(doneAt, start + 5);
}
