// The heap size a program sets for itself.
//
// A program that defines G_HeapLimit (bytes) gets a heap of that size on
// both builds: on the target _sbrk hands out no more than G_HeapLimit from
// the start of the heap, in the host build the wrapped malloc, calloc and
// realloc count their blocks against it. A request that does not fit fails
// as malloc fails (NULL, errno ENOMEM). Without the definition the heap is
// all RAM after .bss on the target and the host's own in the host build.
#ifndef VELKOR_HEAP_H
#define VELKOR_HEAP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const size_t G_HeapLimit __attribute__((weak));

#ifdef __cplusplus
}
#endif

#endif
