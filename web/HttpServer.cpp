// The HTTP server task, shared by both front ends and both page stores; the
// front end brings WebserverListen, the store PageStoreStart.
#include "HttpServer.h"

#include "CGI_SSI.h"
#include "PageStore.h"
#include "WebConsole.h"

#include "Velkor.h"
#include "lwip/sys.h"

#include <stdio.h>

static_assert(MEMP_NUM_NETCONN >= WEB_NETCONNS, "every connection the stack admits needs a netconn (WebServer.h)");

#if defined(OS_CMSIS_RTOS) && OS_CMSIS_RTOS
#include "cmsis_os.h"

extern osThreadId G_TaskMainID;  // the demo's "TaskMain"

namespace {
constexpr int kServerPrio = osPriorityLow;
void notifyMain(int32_t evt) { osSignalSet(G_TaskMainID, evt); }
} // namespace
#else
namespace {
constexpr int kServerPrio = 3;  // kernel level
// The receiver is looked up when the notification is sent: it is whichever
// task bears the start-up name then.
void notifyMain(int32_t evt) {
    if (TaskDesc* main = TSKgetID("A&E")) EVTset(main, static_cast<uint32_t>(evt));
}
} // namespace
#endif

extern "C" void WebserverTask(void*) {
    WebServerInit();
    PageStoreStart();
    WEBconsoleLock();
    puts("The file system is ready");
    WEBconsoleUnlock();
    notifyMain(EVT_WEBFS_READY);
    WebserverListen();
    for (;;) TSKsleep(-1);  // nothing listens: the task has nothing left to do
}

extern "C" void http_server_init(void) {
    sys_thread_new("HTTP server", WebserverTask, nullptr, WEB_SERVER_STACK, kServerPrio);
}
