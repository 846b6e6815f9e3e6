// Definitions made by the osXxxDef macros in a C translation unit, and a C
// function that drives them through the layer.
#ifndef C_DEFINITIONS_H
#define C_DEFINITIONS_H

#include "cmsis_os.h"

#ifdef __cplusplus
extern "C" {
#endif

extern osThreadDef_t os_thread_def_cWorker;
extern uint64_t os_stack_cWorker[];
extern ThreadInstDesc os_sngltrd_cWorker[];
extern osMutexDef_t os_mutex_def_cMutex;
extern osSemaphoreDef_t os_semaphore_def_cSema;
extern osMessageQDef_t os_messageQ_defcQueue;
extern intptr_t os_msgq_buffcQueue[];

/* Creates the C definitions and uses each once; 0 when every step went as
 * expected, else the number of the first step that did not. */
int cUseDefinitions(void);
/* Messages the C worker thread took from cQueue, in order. */
extern uintptr_t g_cWorkerGot[2];

#ifdef __cplusplus
}
#endif

#endif
