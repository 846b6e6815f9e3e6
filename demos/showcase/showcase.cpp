// The task showcase program: start-up, the main task "A&E", the six task
// bodies, the idle task and the tick hook with its scripts.
#include "showcase.h"

#include "demo_board.h"

#include <stdio.h>
#include <string.h>

TaskDesc* AdamEve;
MboxDesc* MbxDisp;
SemaDesc* Mutex;
SemaDesc* SemaAE;
TskDscEntry TskDsc[showcase::kTasks];
// Holds six task slots and then the clock slot at kClockSlot. Display requests point into these
// arrays, so a request shows the slot's text as it stands when it is drawn, not when it was
// posted.
char Display[7][kSlotBytes];
DispInfoEntry DispInfo[31];
int32_t g_DispIdx;

namespace {

using namespace showcase;

struct TaskSpec {
    const char* name;
    int32_t level;
};
constexpr TaskSpec kTaskSpecs[kTasks] = {{"HI   ", 2}, {"RRA  ", 4}, {"RRB  ", 4}, {"RRC  ", 4}, {"STRVA", 7}, {"STRVB", 9}};

// Tick hook state.
int32_t Cnt;
int32_t SuspCnt;
Script g_Script;

// A task is taken as dormant or suspended when Blocked points at its own Priv field and it has no
// timeout link and no event mask.
bool dormantOrSuspended(const TaskDesc* t) { return t->Blocked == &t->Priv && t->ToutPrev == nullptr && t->EvtAND == 0; }
bool holdsMutex(const TaskDesc* t) { return t->MtxOwned == Mutex; }
bool blockedActive(const TaskDesc* t) { return t->Blocked != nullptr && !dormantOrSuspended(t); }

void post(char* text, int32_t row, int32_t col) {
    DispInfo[g_DispIdx] = {text, row, col};
    (void)MBXput(MbxDisp, reinterpret_cast<intptr_t>(&DispInfo[g_DispIdx]), 0);  // a full mailbox drops it
    g_DispIdx = g_DispIdx + 1 == 31 ? 0 : g_DispIdx + 1;
}

// Each pass of a task or of "Idle" draws at most one request.
void drawOne() {
    // Interrupts stay off across the get and the draw, as displayDraw needs. Restoring prev,
    // rather than enabling, keeps them off when the caller already had them off.
    const int32_t prev = OSintCtrl(0);
    intptr_t item = 0;
    if (MBXget(MbxDisp, &item, 0) == 0) displayDraw(*reinterpret_cast<DispInfoEntry*>(item));
    OSintCtrl(prev);
}

void rewriteLine(int i) {
    const TskDscEntry& e = TskDsc[i];
    const TaskDesc* t = e.Task;
    LineFacts f;
    f.runTicks = e.RunTicks;
    f.dormant = dormantOrSuspended(t);
    f.suspPending = t->SuspRqst != 0;
    f.prio = t->Prio;
    f.running = e.Running != 0;
    f.strvHead = g_StrvList == t;
    f.holdsMutex = holdsMutex(t);
    f.ownMark = e.OwnMark != 0;
    f.blockedOnMutex = t->Blocked == Mutex;
    f.blockMark = e.BlockMark != 0;
    // Inherited means the level differs from PrioBase while the task holds Mutex, and the task is
    // not the starvation head, which would explain the difference.
    f.inherited = t->Prio != t->PrioBase && !f.strvHead && f.holdsMutex;
    // Only the changing part of the slot is rewritten, from kDisplay.taskShift on; any label text
    // before it stays.
    putTaskLine(Display[i] + kDisplay.taskShift, f);
}

// ---- console ----
void consoleOut(void*, const char* text, size_t n) { fwrite(text, 1, n, stdout); }

void consoleApply(void*, const Command& c) {
    // Only P goes through TSKsetPrio; the other properties are stored straight into the
    // descriptor.
    TaskDesc* t = TskDsc[c.task].Task;
    switch (c.prop) {
    case Prop::RR: t->RRmax = static_cast<uint32_t>(c.value); break;
    case Prop::SR: t->StrvRun = c.value; break;
    case Prop::SP: t->StrvPrio = c.value; break;
    case Prop::SW: t->StrvWait = c.value; break;
    case Prop::P: TSKsetPrio(t, c.value); break;
    case Prop::None: break;
    }
}

void consoleListing(void*, int i, const char** name, int32_t v[5]) {
    const TaskDesc* t = TskDsc[i].Task;
    *name = t->Name;
    v[0] = static_cast<int32_t>(t->RRmax);
    v[1] = t->StrvPrio;
    v[2] = t->StrvRun;
    v[3] = t->StrvWait;
    v[4] = t->PrioBase;
}

const CmdIo& console() {
    static const CmdIo io{consoleOut, consoleApply, consoleListing, nullptr, kDisplay.terminal, kWideListing};
    return io;
}

// ---- script callbacks ----
bool wHolds(void*, int i) { return holdsMutex(TskDsc[i].Task); }
bool wBlocked(void*, int i) { return blockedActive(TskDsc[i].Task); }
int32_t wLevel(void*, int i) { return TskDsc[i].Task->Prio; }
bool wSusp(void*, int i) { return TskDsc[i].Task->SuspRqst != 0; }
int32_t wRunTicks(void*, int i) { return TskDsc[i].RunTicks; }
void wSend(void*, int i, int32_t bits) { (void)MBXput(TskDsc[i].Mbx, bits, 0); }
void wOwnMark(void*, int i, int32_t m) { TskDsc[i].OwnMark = m; }
void wBlockMark(void*, int i, int32_t m) { TskDsc[i].BlockMark = m; }
const ScriptWorld kWorld{nullptr, wHolds, wBlocked, wLevel, wSusp, wRunTicks, wSend, wOwnMark, wBlockMark};

void programStart() {
    MbxDisp = MBX__open("Disp", 32, 0);
    Mutex = SEM__open("Mutex", 1);
    SemaAE = SEM__open("Sem A&E", 0);
    // All six tasks share the body Fct, each at its kTaskSpecs level with a 1024 stack. Indices 1
    // to 3 then get round-robin budgets of 400, 600 and 800, and indices 4 and 5 get starvation
    // settings.
    for (int i = 0; i < kTasks; ++i) TskDsc[i].Task = TSKcreate(kTaskSpecs[i].name, kTaskSpecs[i].level, 1024, Fct, 0);
    TskDsc[1].Task->RRmax = 400;
    TskDsc[2].Task->RRmax = 600;
    TskDsc[3].Task->RRmax = 800;
    TskDsc[4].Task->StrvRun = 500;
    TskDsc[5].Task->StrvRun = 500;
    TskDsc[4].Task->StrvWait = 250;
    TskDsc[5].Task->StrvWait = 100;
    for (int i = 0; i < kTasks; ++i) {
        TskDscEntry& e = TskDsc[i];
        // TaskArg is set before TSKresume, so Fct finds its entry through G_OStaskNow the first
        // time it runs.
        e.Task->TaskArg = &e;
        e.Mbx = MBX__open(nullptr, 32, 0);
        e.RunTicks = e.Running = e.ResetSent = e.BlockMark = e.OwnMark = 0;
        TSKresume(e.Task);
    }
}

} // namespace

void Fct() {
    TskDscEntry* me = static_cast<TskDscEntry*>(G_OStaskNow->TaskArg);
    for (;;) {
        intptr_t msg = 0;
        // The get does not wait, so a task with no request keeps looping and drawing. Bits are
        // handled in the order 1, 2, 4, so one message can both reset and lock.
        if (MBXget(me->Mbx, &msg, 0) == 0) {
            if (msg & 1) {
                me->RunTicks = 0;
                me->ResetSent = 0;
            }
            if ((msg & 2) && Mutex->Owner != me->Task) {
                // Marks are cleared just before the lock, which waits with no timeout. An owner
                // asked to lock again does nothing.
                me->BlockMark = 0;
                me->OwnMark = 0;
                MTXlock(Mutex, -1);
            }
            if ((msg & 4) && Mutex->Owner == me->Task) MTXunlock(Mutex);
        }
        drawOne();
    }
}

void IdleTask() {
    MbxDisp = MBX__open("Disp", 32, 0);  // finds the existing mailbox by its name
    for (;;) drawOne();
}

void TIMcallBack() {
    Cnt = Cnt + 1;
    const bool aeRunning = G_OStaskNow == AdamEve;
    int running = -1;
    // Running flags, resets and the script only advance on ticks when the main task is not
    // running. On its ticks the flags keep their last values, and the task flagged last goes on
    // counting.
    if (!aeRunning) {
        for (int i = 0; i < kTasks; ++i) {
            TskDscEntry& e = TskDsc[i];
            e.Running = 0;
            if (e.Task == G_OStaskNow) {
                e.Running = 1;
                running = i;
            }
            // One reset per episode: bit 1 goes out when the task is blocked or its round-robin
            // count is below 2. ResetSent then stays set until Fct handles the message.
            if (e.Task->Blocked != nullptr && e.ResetSent == 0) {
                (void)MBXput(e.Mbx, 1, 0);
                e.ResetSent = 1;
            }
            if (e.Task->RRmax != 0 && e.Task->RRcnt < 2 && e.ResetSent == 0) {
                (void)MBXput(e.Mbx, 1, 0);
                e.ResetSent = 1;
            }
        }
    }
    for (TskDscEntry& e : TskDsc)
        if (e.Running) e.RunTicks = e.RunTicks + 1;
    if (!aeRunning) {
        scriptStep(g_Script, running, kWorld);
        // Cnt keeps growing while the main task is not blocked, so the post comes on the first
        // later tick where it is.
        if (Cnt >= kDisplay.wakeTicks && blockedActive(AdamEve)) {
            SEMpost(SemaAE);
            Cnt = 0;
        }
    }
    SuspCnt = SuspCnt + 1;
    // HI is suspended at count 1003 and resumed at 3004, when the count restarts: 1003 ticks free,
    // then 2001 suspended.
    if (SuspCnt == 1003) {
        TSKsuspend(TskDsc[kHI].Task);
        return;
    }
    if (SuspCnt >= 3004) {
        TSKresume(TskDsc[kHI].Task);
        SuspCnt = 0;
    }
}

int main() {
    demoClockInit();
    OSstart();
    AdamEve = G_OStaskNow;
    demoConsoleInit();
    for (int i = 0; i < kTasks; ++i) strcpy(Display[i], kDisplay.taskSlot[i]);
    strcpy(Display[kClockSlot], kDisplay.clockSlot);
    displayEarlyInit();
    demoTickStart();
    programStart();
    displayInitialScreen();
    OSintCtrl(1);
    g_CmdIdx = 0;
    if (kDisplay.clockFromPrompt) {
        cmdPrompt(console());
        // The clock restarts once the first prompt is up, on the variants whose clock counts from
        // the prompt.
        G_OStimCnt = 0;
    }
    for (;;) {
        SEMwait(SemaAE, -1);
        // The tick changes G_OStimCnt, so the wrap is done with interrupts off.
        const int32_t prev = OSintCtrl(0);
        clockWrap(G_OStimCnt);
        OSintCtrl(prev);
        putClock(Display[kClockSlot] + kDisplay.clockShift, G_OStimCnt);
        post(Display[kClockSlot], kDisplay.clockRow, kDisplay.clockCol);
        for (int i = 0; i < kTasks; ++i) {
            rewriteLine(i);
            post(Display[i], kDisplay.taskRow0 + i * kDisplay.taskRowStep, kDisplay.taskCol);
        }
        const int c = consoleByte();
        // At most one console byte is read per wake; c > 0 skips both the -1 of no byte and a NUL.
        if (c > 0) cmdByte(static_cast<char>(c), console());
    }
}
