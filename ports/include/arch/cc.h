/* lwIP's compiler and platform settings, shared by the target (Cortex-M3,
 * GCC, newlib) and the host build (x86-64 Linux, glibc).
 *
 * - Types come from <stdint.h>, both builds are little-endian, and GCC packs
 *   lwIP's protocol structures with its own attributes (lwIP's default).
 * - errno is the C library's (<errno.h>): on the host it is per thread and so
 *   per task; lwIP's socket layer sets it with the standard values.
 * - struct timeval is the C library's (<sys/time.h>), so lwIP's socket header
 *   and the C library never define it twice.
 * - htons() and friends are not defined as macros: they would rename the C
 *   library's functions wherever both headers meet. Callers use lwip_htons.
 * - A failed lwIP assertion is a fault of the system: it halts, like every
 *   other exhausted or corrupted fixed resource. The host build names the
 *   assertion on stderr first.
 *
 * - Debian's lwIP tree has its socket layer fill and read the length byte of
 *   socket addresses through IP4ADDR_SOCKADDR_SET_LEN and
 *   IPADDR_SOCKADDR_GET_LEN, which only Debian's own port defines; with
 *   lwIP's own socket header they keep lwIP's usual meaning, given here.
 *
 * Sources that use lwIP's socket interface must not include the host's
 * socket headers: both define struct sockaddr, AF_INET and the like.
 */
#ifndef VELKOR_LWIP_ARCH_CC_H
#define VELKOR_LWIP_ARCH_CC_H

#include <stdint.h>
#include <sys/time.h>

#define LWIP_TIMEVAL_PRIVATE 0
#define LWIP_ERRNO_STDINCLUDE 1
#define LWIP_DONT_PROVIDE_BYTEORDER_FUNCTIONS 1
#ifndef BYTE_ORDER /* the C library's <endian.h> may have given it already */
#define BYTE_ORDER LITTLE_ENDIAN
#endif

#define IP4ADDR_SOCKADDR_SET_LEN(sin) ((sin)->sin_len = (u8_t)sizeof(struct sockaddr_in))
#define IPADDR_SOCKADDR_GET_LEN(addr) ((socklen_t)(addr)->sa.sa_len)

#ifdef __cplusplus
extern "C" {
#endif
void OShalt(void) __attribute__((noreturn));
#ifdef __cplusplus
}
#endif

#if defined(__linux__)
#include <stdio.h>
#define LWIP_PLATFORM_DIAG(x) do { printf x; } while (0)
#define LWIP_PLATFORM_ASSERT(x)                                                         \
    do {                                                                                \
        fprintf(stderr, "lwIP assertion \"%s\" failed at %s:%d\n", x, __FILE__, __LINE__); \
        OShalt();                                                                       \
    } while (0)
#else
#define LWIP_PLATFORM_DIAG(x) do { } while (0)
#define LWIP_PLATFORM_ASSERT(x) do { (void)(x); OShalt(); } while (0)
#endif

#endif
