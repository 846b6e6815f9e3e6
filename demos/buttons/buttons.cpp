// The button demo's program logic, shared by both board variants.
#include "buttons.h"

#include "demo_events.h"

TaskDesc* TaskUpDown;
TaskDesc* TaskTick;
MboxDesc* MbxUpDown;
int32_t CBcnt;

namespace buttons {

void createTasks(OStaskFct selectFct, OStaskFct sideFct, TaskDesc** selectTask, TaskDesc** sideTask,
                 const char* semName, SemaDesc** sem) {
    *selectTask = TSKcreate("Center", 1, 1024, selectFct, 1);
    TaskUpDown = TSKcreate("UpDown", 1, 1024, FctUpDown, 1);
    *sideTask = TSKcreate("LftRgh", 1, 1024, sideFct, 1);
    TaskTick = TSKcreate("Tick  ", 1, 1024, FctTick, 1);
    // The tasks cannot run before main (level 0) parks: the objects exist first.
    MbxUpDown = MBX__open("UpDown", 3);
    *sem = SEM__open(semName, 0);
}

// One wait takes every post pending at that moment.
void selectBody(SemaDesc* const& sem) {
    for (;;) {
        SEMwaitBin(sem, -1);
        show(kTexts.select);
    }
}

void sideBody() {
    for (;;) {
        const uint32_t got = waitAnyEvent();
        if (got & 0x01) show(kTexts.right);
        if ((got & 0x10) && kTexts.left.console) show(kTexts.left);
    }
}

} // namespace buttons

void FctUpDown() {
    for (;;) {
        intptr_t msg = 0;
        MBXget(MbxUpDown, &msg, -1);
        if (msg == 1) buttons::show(buttons::kTexts.up);
        if (msg == 2) buttons::show(buttons::kTexts.down);
    }
}

void FctTick() {
    static const char kSpinner[4] = {'|', '/', '-', '\\'};
    uint32_t index = 0;
    for (;;) {
        waitAnyEvent();
        buttons::spin(kSpinner[index]);
        index = (index + 1) & 3u;
    }
}

void TIMcallBack() {
    CBcnt = CBcnt + 1;
    if (CBcnt >= 11) {
        CBcnt = 0;
        EVTset(TaskTick, 0x01);
    }
}

void IdleTask() {
    for (;;) {
    }
}
