/* The words of G_OSstate: the handshake between the engine, the interrupt
 * dispatcher of the port and the tools. Word indices, one name per word, for
 * C, C++ and assembly alike: the kernel indexes G_OSstate with them and a
 * port derives its byte offsets from them (Velkor_CORTEXM3.h).
 */
#ifndef VELKOR_STATE_H
#define VELKOR_STATE_H

#define OS_STATE_ISR_WORD 0    /* non-zero while an interrupt handler runs: a call is then posted */
#define OS_STATE_NOPOST_WORD 1 /* non-zero: nothing posted since the dispatcher's last look; a post clears it */
#define OS_STATE_ENGINE_WORD 2 /* an engine call is under way: the dispatcher starts no deferred run */
#define OS_STATE_EXIT_WORD 3   /* the call has made its last look at the posts (leave) */
#define OS_STATE_LATE_WORD 4   /* a post came after that look: the call goes back to the passes */
#define OS_STATE_WORDS 5

#endif
