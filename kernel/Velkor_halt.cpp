// Why the system halted: the record a debugger reads, and the halt line the
// host and the QEMU test builds print.
//
// OSfatal masks interrupts before it writes the record, so that no handler
// can halt in between with a reason of its own; the port's OShalt then stops
// (on the board: interrupts off and an endless loop). Firmware never calls
// OShaltReport, so the linker drops it and its texts.

#include "Velkor.h"

#include <cstddef>

extern "C" {
OShaltInfo G_OShalt;
}

namespace {

// Indexed by OShaltReason.
constexpr const char* kReasonText[] = {
    "OShalt() called",
    "post queue full",
    "waiting service called from an interrupt handler",
    "stack overwritten",
    "heap exhausted",
    "task pool exhausted",
    "stack pool exhausted",
    "semaphore pool exhausted",
    "mailbox pool exhausted",
    "mailbox ring pool exhausted",
    "switch to a task without a context",
    "host port: task threads exhausted",
    "host port: no thread for a new task",
    "IdleTask returned",
    "task ended holding a mutex",
    "\"Idle\" suspended",
    "\"Idle\" given another level",
    "\"Idle\" would wait: IdleTask must never block",
    "kernel service called before OSstart",
    "kernel service called with a NULL object",
    "semaphore service on a mutex",
    "mutex service on a semaphore",
    "kernel service called inside the engine (a timer-service callback)",
    "HardFault",
    "MemManage fault",
    "BusFault",
    "UsageFault",
};
static_assert(sizeof kReasonText / sizeof kReasonText[0] == OS_HALT_USAGE_FAULT + 1, "a text for every reason");

// The reasons whose object is a task, named in the line.
bool namesTask(OShaltReason r) {
    return r == OS_HALT_STACK_OVERWRITTEN || r == OS_HALT_NO_CONTEXT || r == OS_HALT_ENDED_HOLDING_MUTEX ||
           (r >= OS_HALT_HARD_FAULT && r <= OS_HALT_USAGE_FAULT);
}

// Decimal text of a small non-negative number, without the C library.
const char* decimal(int32_t n, char (&buf)[12]) {
    char* p = buf + sizeof buf - 1;
    *p = '\0';
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    return p;
}

} // namespace

extern "C" void OSfatal(OShaltReason reason, const void* object) {
    OSintCtrl(0);
    G_OShalt.Reason = reason;
    G_OShalt.Object = object;
    OShalt();
}

extern "C" void OShaltReport(void (*write)(const char* text)) {
    const OShaltReason reason = G_OShalt.Reason;
    write("Velkor: system halted: ");
    const bool known = static_cast<uint32_t>(reason) < sizeof kReasonText / sizeof kReasonText[0];
    write(known ? kReasonText[reason] : "unknown reason");
    if (reason == OS_HALT_POST_QUEUE_FULL) {
        char buf[12];
        write(" (");
        write(decimal(OS_POST_QUEUE, buf));
        write(" pending)");
    }
    if (namesTask(reason) && G_OShalt.Object != nullptr) {
        const char* name = static_cast<const TaskDesc*>(G_OShalt.Object)->Name;
        write(": task \"");
        write(name ? name : "");
        write("\"");
    }
    write("\n");
}
