// The console lock: G_OSmutex without a time-out.
#include "WebConsole.h"

#include "Velkor.h"

#if defined(OS_CMSIS_RTOS) && OS_CMSIS_RTOS
#include "cmsis_os.h"

// A CMSIS-RTOS mutex Id is the kernel mutex itself.
extern "C" void WEBconsoleLock(void) { osMutexWait(G_OSmutex, osWaitForever); }
extern "C" void WEBconsoleUnlock(void) { osMutexRelease(G_OSmutex); }
#else
extern "C" void WEBconsoleLock(void) { MTXlock(G_OSmutex, -1); }
extern "C" void WEBconsoleUnlock(void) { MTXunlock(G_OSmutex); }
#endif
