/* lwIP's OS-layer types: the flavour of the build chooses them. The native
 * flavour hands lwIP kernel descriptors, the CMSIS-RTOS flavour slots of its
 * static definition tables. */
#ifndef VELKOR_LWIP_ARCH_SYS_ARCH_H
#define VELKOR_LWIP_ARCH_SYS_ARCH_H

#if defined(OS_CMSIS_RTOS) && OS_CMSIS_RTOS
#include "../../CMSIS/sys_arch.h"
#else
#include "../../Velkor/sys_arch.h"
#endif

#endif
