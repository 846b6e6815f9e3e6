// The layer seen from C: definitions made by the macros in a C translation
// unit carry the fields and tags of their kind, and work through the calls.
#include "cmsis_test.h"

#include "c_definitions.h"

KT_SCENARIO(DefinitionsMadeInC) {
    KT_EQ(os_thread_def_cWorker.tag, TAG_THRDEF_NEW);
    KT_EQ(os_thread_def_cWorker.tpriority, osPriorityHigh);
    KT_EQ(os_thread_def_cWorker.stacksize, 1020u);
    KT_STREQ(os_thread_def_cWorker.name, "cWorker");
    KT_EQ(os_thread_def_cWorker.stack, static_cast<void*>(os_stack_cWorker));
    KT_EQ(os_thread_def_cWorker.threads, os_sngltrd_cWorker);
    KT_STREQ(os_mutex_def_cMutex.name, "cMutex");
    KT_EQ(os_mutex_def_cMutex.tag, TAG_MTX_NEW);
    KT_EQ(os_semaphore_def_cSema.tag, TAG_SEM_NEW);
    KT_EQ(os_semaphore_def_cSema.max, 0);
    KT_EQ(os_messageQ_defcQueue.queue_sz, 4u);
    KT_EQ(os_messageQ_defcQueue.item_sz, 4u);
    KT_EQ(os_messageQ_defcQueue.pool, os_msgq_buffcQueue);
    KT_STREQ(os_messageQ_defcQueue.name, "cQueue");

    KT_EQ(cUseDefinitions(), 0);
    KT_EQ(g_cWorkerGot[0], 11u);
    KT_EQ(g_cWorkerGot[1], 22u);
    KT_EQ(os_sngltrd_cWorker[0].task.Prio, 1);
}
