// FAT OS hooks over the CMSIS-RTOS layer: the mutex definition re-created at
// every mount, a 5000 ms lock.
#include "harness.h"
#include "ktest.h"
#include "ramdisk.h"

#include "Velkor.h"
#include "cmsis_os.h"
#include "ff.h"

namespace {
FATFS g_fs;
FATFS g_other;
volatile bool g_release;

void hog(void const*) {
    osMutexWait(static_cast<osMutexId>(g_fs.sobj), osWaitForever);
    while (!g_release) osDelay(5);
    osMutexRelease(static_cast<osMutexId>(g_fs.sobj));
}
osThreadDef(hog, osPriorityHigh, 1, 1024);
} // namespace

KT_SCENARIO(RemountRecreatesTheDefinition) {
    KT_EQ(ramdiskFormat(&g_fs), FR_OK);
    void* const first = g_fs.sobj;
    KT_TRUE(first != nullptr);
    KT_EQ(f_mount(&g_other, "", 1), FR_OK);
    KT_EQ(g_other.sobj, first);  // the same definition, reset
    KT_EQ(static_cast<SemaDesc*>(first)->Value, 1);
}

// Re-creating the mutex while a thread holds it is refused, so the volume
// cannot be registered again until it is released.
KT_SCENARIO(RegisteringAVolumeInUseFails) {
    KT_EQ(ramdiskFormat(&g_fs), FR_OK);
    osThreadCreate(osThread(hog), nullptr);
    osDelay(5);
    KT_EQ(f_mount(&g_other, "", 0), FR_INT_ERR);
    g_release = true;
    osDelay(15);
    KT_EQ(f_mount(&g_other, "", 0), FR_OK);
}

KT_SCENARIO(HeldVolumeTimesOutAfterFiveSeconds) {
    KT_EQ(ramdiskFormat(&g_fs), FR_OK);
    osThreadCreate(osThread(hog), nullptr);
    osDelay(5);
    FILINFO info{};
    const int32_t start = G_OStimCnt;
    KT_EQ(f_stat("nothing", &info), FR_TIMEOUT);
    KT_EQ(G_OStimCnt - start, 1000);
    g_release = true;
}
